#pragma once
// The browser-engine argument string of a web view, and what of it the engine here can apply.

#include <optional>
#include <string>
#include <string_view>

#include "app/config.hpp"
#include "base/result.hpp"

namespace zunelo::app {

inline constexpr std::string_view kBaseBrowserArgs =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
inline constexpr std::string_view kAutoplayArg = "--autoplay-policy=no-user-gesture-required";

// `additional` replaces the whole string; otherwise the base switches, autoplay without a
// gesture and the proxy, if any. A proxy whose scheme is neither http nor socks5 (or that is
// not a URL with a host) fails with "Invalid proxy url".
Result<std::string> browser_args(const std::optional<std::string>& additional,
                                 const std::optional<std::string>& proxy_url);
Result<std::string> browser_args(const WindowEntry& entry);

// What WebKit needs from the argument string: the proxy (e.g. "http://host:3128",
// "socks5://[::1]:1080"; an empty port is left out) and whether media may autoplay without a
// user gesture. Switches with no WebKit counterpart are ignored.
struct EngineOptions {
  std::optional<std::string> proxy_uri;
  bool autoplay_without_gesture = false;
  bool operator==(const EngineOptions&) const = default;
};
EngineOptions engine_options(std::string_view browser_args);

}  // namespace zunelo::app
