/*
 * Derives the origin text of a window from its URL. Web URLs keep scheme, host and non-default
 * port; data URLs and text that does not parse give "null"; other schemes become a host name under
 * localhost.
 */
#include "bridge/window_origin.hpp"

#include <fmt/format.h>

#include <boost/url/parse.hpp>
#include <cctype>

namespace zunelo::bridge {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string window_origin(std::string_view window_url, bool use_https_scheme) {
  auto parsed = boost::urls::parse_uri(window_url);
  if (!parsed) return "null";
  const auto& url = *parsed;
  std::string scheme = lower(url.scheme());

  if (scheme == "http" || scheme == "https") {
    std::string host = lower(url.encoded_host());
    if (!url.has_authority() || host.empty()) return "null";
    std::string origin = fmt::format("{}://{}", scheme, host);
    // port_number() is 0 for a port that does not fit 16 bits, so a 0 from text with a nonzero
    // digit means overflow.
    if (url.has_port() && !url.port().empty()) {
      // A port beyond 65535 makes no URL a browser would open.
      if (url.port_number() == 0 && url.port().find_first_not_of('0') != std::string_view::npos) {
        return "null";
      }
      bool is_default = (scheme == "http" && url.port_number() == 80) ||
                        (scheme == "https" && url.port_number() == 443);
      if (!is_default) origin += fmt::format(":{}", url.port_number());
    }
    return origin;
  }
  if (scheme == "data") return "null";
  return fmt::format("{}://{}.localhost", use_https_scheme ? "https" : "http", scheme);
}

}  // namespace zunelo::bridge
