#pragma once
// Answers requests to the app origin from the asset table.

#include <optional>
#include <string>
#include <string_view>

#include "bridge/app_origin/asset_lookup.hpp"
#include "bridge/app_origin/assets.hpp"
#include "bridge/app_origin/csp.hpp"
#include "bridge/names.hpp"
#include "bridge/url_style.hpp"
#include "platform/scheme.hpp"

namespace zunelo::bridge {

struct ServeOptions {
  UrlStyle style = UrlStyle::CustomScheme;
  std::string protocol = names::kAppProtocol;  // app protocol name
  std::string scheme = "http";                 // "https" with the window's useHttpsScheme
  std::string window_origin;                   // computed once per web view, see window_origin()
  std::optional<CspSettings> csp;              // only when a policy is configured
  DebugLog debug_log;                          // empty: diagnostics go nowhere
};

// The path part of a request URL: in the HTTP-host style every scheme + "://" + protocol + "."
// becomes protocol + "://"; the text is cut at the first "?" or "#"; what follows
// protocol + "://localhost" is the path (empty when the URL does not start so).
std::string app_request_path(std::string_view url, const ServeOptions& options);

// 200 with the asset, or 500 "asset not found: ..." as text/plain; both name the window origin
// in Access-Control-Allow-Origin. The request method, headers and body do not matter.
platform::SchemeResponse serve_app_request(const AssetTable& table, std::string_view url,
                                           const ServeOptions& options);

}  // namespace zunelo::bridge
