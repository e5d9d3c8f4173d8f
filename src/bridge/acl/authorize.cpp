/*
 * Decides one page call in two stages. check() first classifies the page URL and has resolve()
 * pick the table entries that fit the command, window, web view and origin; it then asks the
 * caller's lookups whether a handler exists. A denial in the table beats every grant, and the
 * entries that matched travel on in the result for the handler to use. The methods are const and
 * read only what the constructor stored.
 */
#include "bridge/acl/authorize.hpp"

#include <algorithm>
#include <utility>

#include "bridge/acl/glob.hpp"
#include "bridge/acl/url_pattern.hpp"
#include "bridge/call/refusals.hpp"
#include "bridge/command_name.hpp"
#include "bridge/names.hpp"

namespace zunelo::bridge {
namespace detail {
namespace {

// A local entry ignores the URL. A remote entry needs a remote origin as well as a fitting
// pattern, so a page classed as local never matches one, even where its URL fits the pattern.
bool context_matches(const ExecutionContext& context, PageOrigin origin) {
  switch (context.kind) {
    case ExecutionContext::Kind::Local:
      return origin.kind == OriginKind::Local;
    case ExecutionContext::Kind::Remote:
      return origin.kind == OriginKind::Remote &&
             url_pattern_match(context.url_pattern, origin.url);
  }
  return false;
}

// An empty list matches nothing, so an entry with neither window nor web-view patterns grants
// nothing.
bool any_glob(const std::vector<std::string>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, label); });
}

// Web-view patterns first; failing that, window patterns.
bool labels_match(const CommandEntry& entry, std::string_view window, std::string_view webview) {
  return any_glob(entry.webviews, webview) || any_glob(entry.windows, window);
}

}  // namespace
}  // namespace detail

Authorizer::Authorizer(CapabilityTable table, OriginRules rules)
    : table_(std::move(table)), rules_(std::move(rules)) {}

std::optional<std::vector<CommandEntry>> Authorizer::resolve(std::string_view command,
                                                             std::string_view window_label,
                                                             std::string_view webview_label,
                                                             PageOrigin origin) const {
  // Denials are tested on origin alone: one local denial refuses the command to local pages in
  // every window, whatever labels the entry lists.
  if (auto denied = table_.denied.find(command); denied != table_.denied.end()) {
    for (const auto& entry : denied->second) {
      if (detail::context_matches(entry.context, origin)) return std::nullopt;
    }
  }
  auto allowed = table_.allowed.find(command);
  if (allowed == table_.allowed.end()) return std::nullopt;
  std::vector<CommandEntry> kept;
  for (const auto& entry : allowed->second) {
    if (detail::context_matches(entry.context, origin) &&
        detail::labels_match(entry, window_label, webview_label)) {
      kept.push_back(entry);
    }
  }
  // No match becomes nullopt, so check() can take a present value as access granted.
  if (kept.empty()) return std::nullopt;
  return kept;
}

const GlobalScope* Authorizer::global_scope(std::string_view group) const {
  auto it = table_.global_scopes.find(group);
  return it == table_.global_scopes.end() ? nullptr : &it->second;
}

bool outside_capability_table(std::string_view command) {
  return command == names::kChannelFetchCommand || command == names::kCloseAllowCommand;
}

Result<Authorized> Authorizer::check(const CallFacts& call, const ServiceLookup& services,
                                     const AppCommandLookup& app_commands) const {
  const PageOrigin origin{origin_kind(call.page_url, rules_), call.page_url};
  auto entries = resolve(call.command, call.window_label, call.webview_label, origin);
  const CommandName name = split_command_name(call.command);

  // App commands are held to the table only when the program defines permissions for them.
  const bool enforced =
      (name.is_plugin || table_.has_app_manifest) && !outside_capability_table(call.command);
  // This comes before the handler lookup, so a page without access gets the same refusal whether
  // or not the command exists.
  if (enforced && !entries) return fail(refusal::not_allowed(call.command));

  Authorized out;
  out.is_plugin = name.is_plugin;
  if (entries) out.entries = std::move(*entries);
  if (name.is_plugin) {
    // An empty std::function throws when called, so a missing lookup is treated as an unknown
    // group.
    const std::optional<bool> handled =
        services ? services(name.group, name.command) : std::nullopt;
    if (!handled) return fail(refusal::plugin_not_found(name.group));
    if (!*handled) return fail(refusal::command_not_found(name.command));
    out.group = std::string(name.group);
    out.command = std::string(name.command);
    return out;
  }
  if (!app_commands || !app_commands(call.command)) {
    return fail(refusal::command_not_found(call.command));
  }
  out.command = std::string(call.command);
  return out;
}

}  // namespace zunelo::bridge
