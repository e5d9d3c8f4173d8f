#pragma once
// Content security policy for app-origin HTML, used only when a policy is configured: nonce
// placeholders in the page become fresh numbers, and script-src / style-src learn 'self', the
// nonces and the table's hashes for the file.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/app_origin/assets.hpp"

namespace zunelo::bridge {

// A content security policy: one policy text, or directive -> sources.
using CspPolicy = std::variant<std::string, std::map<std::string, std::vector<std::string>>>;
// Either a flag for every directive, or the directives that must not be rewritten.
using DisableAssetCspRewriting = std::variant<bool, std::vector<std::string>>;

// Texts a page writes where a script or style nonce belongs (nonce="__ZUNELO_SCRIPT_NONCE__").
inline constexpr std::string_view kScriptNoncePlaceholder = "__ZUNELO_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__ZUNELO_STYLE_NONCE__";

struct CspSettings {
  CspPolicy policy;
  DisableAssetCspRewriting disable_rewriting = false;
  // Source of the nonces; empty means the system's random source.
  std::function<std::uint64_t()> random;
};

// A policy as directives in order, each with its sources.
using CspDirectives = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Text form: directives split at ";", names and sources at white space; a repeated directive
// is ignored, as browsers do. Map form: its entries in order.
CspDirectives parse_csp(const CspPolicy& policy);
// "name src src; name src".
std::string csp_to_string(const CspDirectives& directives);

// Whether the setting keeps `directive` from being rewritten.
bool rewriting_disabled(const DisableAssetCspRewriting& setting, std::string_view directive);

struct CspResult {
  std::string html;
  std::string header;  // value of "Content-Security-Policy"
};

// Applies the configured policy to one HTML file; `hashes` are the table's hashes for it.
CspResult apply_csp(std::string html, std::span<const CspHash> hashes, const CspSettings& settings);

}  // namespace zunelo::bridge
