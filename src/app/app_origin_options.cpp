/*
 * Works out the URL a window opens and the options for serving its app origin. app_origin_options
 * derives the window origin from window_start_url, so both must be given the same entry and style
 * to agree.
 */
#include "app/app_origin_options.hpp"

#include <fmt/format.h>

#include <boost/url/url.hpp>

#include "bridge/app_origin/window_origin.hpp"
#include "bridge/names.hpp"

namespace zunelo::app {

std::string window_start_url(const WindowEntry& entry, bridge::UrlStyle style) {
  if (entry.url.kind == WindowUrl::Kind::External) return entry.url.value;
  std::string_view path = entry.url.value;
  // One leading slash is dropped because set_path adds its own: "/index.html" and "index.html"
  // both end up as /index.html.
  if (path.starts_with('/')) path.remove_prefix(1);
  boost::urls::url url;
  if (style == bridge::UrlStyle::HttpHost) {
    url.set_scheme(entry.use_https_scheme ? "https" : "http");
    url.set_host(fmt::format("{}.localhost", bridge::names::kAppProtocol));
  } else {
    url.set_scheme(bridge::names::kAppProtocol);
    url.set_host("localhost");
  }
  url.set_path(fmt::format("/{}", path));  // characters a path may not hold get escaped
  return std::string(url.buffer());
}

bridge::ServeOptions app_origin_options(const SecurityConfig& security, const WindowEntry& entry,
                                        bridge::UrlStyle style) {
  bridge::ServeOptions options;
  options.style = style;
  options.protocol = bridge::names::kAppProtocol;
  options.scheme = entry.use_https_scheme ? "https" : "http";
  options.window_origin =
      bridge::window_origin(window_start_url(entry, style), entry.use_https_scheme);
  // Without a configured policy options.csp stays empty, which differs from a policy that is an
  // empty string.
  if (security.csp)
    options.csp = bridge::CspSettings{*security.csp, security.disable_asset_csp_rewriting, {}};
  return options;
}

}  // namespace zunelo::app
