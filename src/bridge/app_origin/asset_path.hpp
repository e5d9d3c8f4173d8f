#pragma once
// From the path of an app-origin request to the working path and the table key.

#include <string>
#include <string_view>

namespace zunelo::bridge {

// The working path of a request path: one trailing "/" dropped, percent-decoded, then
// "index.html" when empty, else without one leading "/".
std::string working_path(std::string_view request_path);

// Table key of a working path: parts split at "/" or "\", empty and "." parts dropped, ".."
// kept, joined with "/" after a leading "/" ("assets\x.js" and "assets//./x.js" both give
// "/assets/x.js").
std::string asset_key(std::string_view path);

}  // namespace zunelo::bridge
