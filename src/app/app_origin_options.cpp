#include "app/app_origin_options.hpp"

#include <fmt/format.h>

#include <boost/url/url.hpp>

#include "bridge/app_origin/window_origin.hpp"
#include "bridge/names.hpp"

namespace zunelo::bridge {

std::string window_start_url(const app::WindowEntry& entry, UrlStyle style) {
  if (entry.url.kind == app::WindowUrl::Kind::External) return entry.url.value;
  std::string_view path = entry.url.value;
  if (path.starts_with('/')) path.remove_prefix(1);
  boost::urls::url url;
  if (style == UrlStyle::HttpHost) {
    url.set_scheme(entry.use_https_scheme ? "https" : "http");
    url.set_host(fmt::format("{}.localhost", names::kAppProtocol));
  } else {
    url.set_scheme(names::kAppProtocol);
    url.set_host("localhost");
  }
  url.set_path(fmt::format("/{}", path));  // characters a path may not hold get escaped
  return std::string(url.buffer());
}

ServeOptions app_origin_options(const app::SecurityConfig& security, const app::WindowEntry& entry,
                                UrlStyle style) {
  ServeOptions options;
  options.style = style;
  options.protocol = names::kAppProtocol;
  options.scheme = entry.use_https_scheme ? "https" : "http";
  options.window_origin = window_origin(window_start_url(entry, style), entry.use_https_scheme);
  if (security.csp)
    options.csp = CspSettings{*security.csp, security.disable_asset_csp_rewriting, {}};
  return options;
}

}  // namespace zunelo::bridge
