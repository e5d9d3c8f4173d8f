#pragma once
// Finding the asset for an app-origin path: key normalisation, the fallbacks, decompression,
// content type and, when configured, the content security policy.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "bridge/app_origin/assets.hpp"
#include "bridge/app_origin/csp.hpp"

namespace zunelo::bridge {

// Receives debug-level diagnostics; an empty one drops them (the program installs no sink).
using DebugLog = std::function<void(std::string_view)>;

struct Asset {
  std::string bytes;
  std::string mime_type;
  std::optional<std::string> csp_header;
  bool operator==(const Asset&) const = default;
};

// The asset for a request path, trying the working path's key, then + ".html", then
// + "/index.html", then "/index.html"; a stored value that does not decompress counts as
// absent. Fails with "asset not found: " + working path.
Result<Asset> get_asset(const AssetTable& table, std::string_view path,
                        const std::optional<CspSettings>& csp, const DebugLog& debug_log);

}  // namespace zunelo::bridge
