#pragma once

#include <string>
#include <string_view>

namespace zunelo::bridge {

// The origin app-origin responses name in "Access-Control-Allow-Origin", from the URL a window
// was opened with:
// - "http"/"https" with a host: scheme "://" host, and ":" port when the URL names a port
//   other than the scheme's default (the form browsers give the origin);
// - "data" URLs, "http"/"https" without a host, and text that is no URL: "null";
// - any other scheme: "http://" (or "https://") + scheme + ".localhost".
std::string window_origin(std::string_view window_url, bool use_https_scheme);

}  // namespace zunelo::bridge
