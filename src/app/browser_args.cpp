/*
 * Builds the browser's switch string from the configuration and later reads back the parts this
 * engine can apply. The two halves meet only in that text: proxy_server writes a checked address
 * behind the proxy switch, and engine_options finds the same prefix and the autoplay switch by
 * comparing tokens. A missing port is written as a trailing colon on one side and stripped on the
 * other, so a change to either form has to be made in both.
 */
#include "app/browser_args.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <charconv>

#include "base/ascii.hpp"

namespace zunelo::app {
namespace detail {
namespace {

constexpr std::string_view kProxyArg = "--proxy-server=";

// "scheme://host:port" for the proxy switch; the port is empty when the URL has none or, for
// http, states the default port 80.
Result<std::string> proxy_server(std::string_view text) {
  const Error invalid = fail("Invalid proxy url");
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return invalid;
  const boost::urls::url_view& url = *parsed;
  const std::string scheme = ascii_lower(url.scheme());
  if (scheme != "http" && scheme != "socks5") return invalid;
  if (!url.has_authority() || url.encoded_host().empty()) return invalid;

  std::string host;
  // The address is parsed and printed again, so "[0:0:0:0:0:0:0:1]" becomes "[::1]". to_string()
  // gives no brackets, and without them the port could not be told from the address.
  if (url.host_type() == boost::urls::host_type::ipv6)
    host = "[" + url.host_ipv6_address().to_string() + "]";
  else
    host = url.encoded_host();
  if (scheme == "http") host = ascii_lower(host);

  std::string port;
  if (url.has_port() && !url.port().empty()) {
    std::string_view digits = url.port();
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Going through a number drops leading zeros, "03128" to "3128"; 65536 and values too big for
    // `unsigned` are refused.
    if (ec != std::errc{} || end != digits.data() + digits.size() || value > 65535) return invalid;
    if (!(scheme == "http" && value == 80)) port = std::to_string(value);
  }
  return fmt::format("{}://{}:{}", scheme, host, port);
}

}  // namespace
}  // namespace detail

Result<std::string> browser_args(const std::optional<std::string>& additional,
                                 const std::optional<std::string>& proxy_url) {
  // Returns before the proxy is looked at, so an invalid `proxy_url` causes no failure while
  // `additional` is set.
  if (additional) return *additional;
  std::string args(kBaseBrowserArgs);
  args += ' ';
  args += kAutoplayArg;
  if (proxy_url) {
    auto server = detail::proxy_server(*proxy_url);
    if (!server) return std::move(server).error();
    args += fmt::format(" {}{}", detail::kProxyArg, *server);
  }
  return args;
}

Result<std::string> browser_args(const WindowEntry& entry) {
  return browser_args(entry.additional_browser_args, entry.proxy_url);
}

EngineOptions engine_options(std::string_view browser_args) {
  EngineOptions options;
  std::size_t pos = 0;
  while (pos < browser_args.size()) {
    const auto start = browser_args.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    auto end = browser_args.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = browser_args.size();
    const auto arg = browser_args.substr(start, end - start);
    pos = end;
    if (arg == kAutoplayArg) {
      options.autoplay_without_gesture = true;
    } else if (arg.starts_with(detail::kProxyArg)) {
      auto uri = arg.substr(detail::kProxyArg.size());
      if (uri.ends_with(':')) uri.remove_suffix(1);  // no port: the engine's default
      // A later proxy switch wins over an earlier one, and an empty one clears it.
      if (uri.empty())
        options.proxy_uri.reset();
      else
        options.proxy_uri = std::string(uri);
    }
  }
  return options;
}

}  // namespace zunelo::app
