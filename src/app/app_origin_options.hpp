#pragma once
// Serving options of one web view, from the configuration: computed once when the web view is
// created and kept for every request to its app origin.

#include "app/config.hpp"
#include "bridge/app_origin/asset_serving.hpp"
#include "bridge/url_style.hpp"

namespace zunelo::app {

// The URL a window entry opens: an external URL as is, an app path under the app origin
// ("zunelo://localhost/index.html", or "http://zunelo.localhost/index.html" in the HTTP-host
// style; "https" with the entry's useHttpsScheme).
std::string window_start_url(const WindowEntry& entry, bridge::UrlStyle style);

// Style, protocol, scheme, the window origin of `entry` and, only when the security section
// configures a policy, the policy settings.
bridge::ServeOptions app_origin_options(const SecurityConfig& security, const WindowEntry& entry,
                                        bridge::UrlStyle style);

}  // namespace zunelo::app
