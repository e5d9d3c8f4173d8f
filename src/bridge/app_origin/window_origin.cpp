/*
 * Parses the URL, then branches on its scheme to build an origin string. Scheme and host are
 * lower-cased and a default port is left out, so that equivalent URLs give the same text.
 */
#include "bridge/app_origin/window_origin.hpp"

#include <fmt/format.h>

#include <boost/url/parse.hpp>

#include "base/ascii.hpp"

namespace zunelo::bridge {

std::string window_origin(std::string_view window_url, bool use_https_scheme) {
  auto parsed = boost::urls::parse_uri(window_url);
  if (!parsed) return "null";
  const auto& url = *parsed;
  std::string scheme = ascii_lower(url.scheme());

  if (scheme == "http" || scheme == "https") {
    std::string host = ascii_lower(url.encoded_host());
    if (!url.has_authority() || host.empty()) return "null";
    std::string origin = fmt::format("{}://{}", scheme, host);
    if (url.has_port() && !url.port().empty()) {
      // Read the digits ourselves: a port beyond 65535 makes no URL a browser would open.
      unsigned long port = 0;
      for (char c : url.port()) {
        // Checking after each digit keeps the number from overflowing however long the port is:
        // 70000 passes up to 7000 and is refused at its last digit.
        port = port * 10 + static_cast<unsigned long>(c - '0');
        if (port > 65535) return "null";
      }
      // Compared as a number, so "0080" counts as 80.
      bool is_default = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
      if (!is_default) origin += fmt::format(":{}", port);
    }
    return origin;
  }
  if (scheme == "data") return "null";
  return fmt::format("{}://{}.localhost", use_https_scheme ? "https" : "http", scheme);
}

}  // namespace zunelo::bridge
