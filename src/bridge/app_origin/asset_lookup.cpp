/*
 * Resolves a request path to stored content and prepares it for sending. Up to four table keys are
 * tried in order, and the first that loads wins. HTML then passes through UTF-8 repair and, if
 * configured, the policy step, before the content type is chosen from the final bytes.
 */
#include "bridge/app_origin/asset_lookup.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "base/utf8.hpp"
#include "bridge/app_origin/asset_path.hpp"
#include "bridge/app_origin/brotli_decode.hpp"
#include "bridge/app_origin/mime_sniff.hpp"

namespace zunelo::bridge {
namespace detail {
namespace {

std::optional<std::string> load(const AssetTable& table, const std::string& key) {
  auto it = table.files.find(key);
  if (it == table.files.end()) return std::nullopt;
  return brotli_decompress(it->second);
}

// Calling an empty std::function would throw, hence the test.
void log(const DebugLog& debug_log, const std::string& message) {
  if (debug_log) debug_log(message);
}

// Works on a copy of the global hashes, so one page's hashes never reach the shared table.
std::vector<CspHash> hashes_for(const AssetTable& table, const std::string& key) {
  std::vector<CspHash> hashes = table.global_hashes;
  if (auto it = table.html_hashes.find(key); it != table.html_hashes.end()) {
    hashes.insert(hashes.end(), it->second.begin(), it->second.end());
  }
  return hashes;
}

}  // namespace
}  // namespace detail

Result<Asset> get_asset(const AssetTable& table, std::string_view path,
                        const std::optional<CspSettings>& csp, const DebugLog& debug_log) {
  const std::string working = working_path(path);

  struct Attempt {
    std::string key;
    std::string diagnostic_if_absent;  // written before the next attempt
  };
  // A request for "/docs/" has the working path "docs" and tries "/docs", "/docs.html",
  // "/docs/index.html" and "/index.html".
  const std::array<Attempt, 4> attempts = {{
      {asset_key(working),
       fmt::format("Asset `{}` not found; fallback to {}.html", working, working)},
      {asset_key(working + ".html"),
       fmt::format("Asset `{}` not found; fallback to {}/index.html", working, working)},
      {asset_key(working + "/index.html"),
       fmt::format("Asset `{}` not found; fallback to index.html", working)},
      {"/index.html", {}},
  }};

  for (const auto& attempt : attempts) {
    auto content = detail::load(table, attempt.key);
    if (!content) {
      if (!attempt.diagnostic_if_absent.empty())
        detail::log(debug_log, attempt.diagnostic_if_absent);
      continue;
    }
    Asset asset;
    // Tests the key that matched, so "docs" answered from "/index.html" is still handled as HTML.
    if (attempt.key.ends_with(".html")) {
      std::string html = utf8_lossy(*content);
      if (csp) {
        auto hashes = detail::hashes_for(table, attempt.key);
        auto applied = apply_csp(std::move(html), hashes, *csp);
        html = std::move(applied.html);
        asset.csp_header = std::move(applied.header);
      }
      *content = std::move(html);
    }
    // Must run before the bytes are moved out on the next line.
    asset.mime_type = std::string(asset_mime_type(*content, working));
    asset.bytes = std::move(*content);
    return asset;
  }
  return fail("asset not found: {}", working);
}

}  // namespace zunelo::bridge
