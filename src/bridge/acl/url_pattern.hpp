#pragma once
// URL patterns of remote execution contexts. A small subset of the URL-pattern syntax:
// "https://*.example.com/*" style patterns where each component (scheme, host, port, path,
// and query or fragment when the pattern names them) is a glob matched on its own, so a
// "*" in the host never reaches into the path.

#include <string_view>

namespace zunelo::bridge {

// False when either side is not an absolute URL.
bool url_pattern_match(std::string_view pattern, std::string_view url);

}  // namespace zunelo::bridge
