#pragma once
// The authorisation step every page call passes after its invoke key was accepted: may this
// command run for this window, web view and page, and does anything handle it?

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "bridge/acl/capability_table.hpp"
#include "bridge/acl/capability_types.hpp"
#include "bridge/acl/origin.hpp"

namespace zunelo::bridge {

// What the host knows about one call. `page_url` comes from the engine or the Origin header,
// never from the call's own payload.
struct CallFacts {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;
};

// Commands the capability table does not govern, each authorised by its own handler from what
// the host already gave the page: the channel fetch hands a page only what it was sent, and
// the close answer is taken only from a page the host asked about a close still pending.
bool outside_capability_table(std::string_view command);

struct PageOrigin {
  OriginKind kind = OriginKind::Remote;
  std::string_view url;
};

// nullopt: no service with that group name; false: the service has no such command.
using ServiceLookup =
    std::function<std::optional<bool>(std::string_view group, std::string_view command)>;
// Whether an app command of that full name is registered (this program registers none).
using AppCommandLookup = std::function<bool(std::string_view name)>;

struct Authorized {
  bool is_plugin = false;
  std::string group;    // empty for app commands
  std::string command;  // the command part for services, the full name for app commands
  std::vector<CommandEntry> entries;  // matching entries, table order; may be empty when exempt
};

class Authorizer {
 public:
  Authorizer(CapabilityTable table, OriginRules rules);

  // Refused with refusal::not_allowed (full name), plugin_not_found (group), or
  // command_not_found (the command part for services, the full name for app commands).
  Result<Authorized> check(const CallFacts& call, const ServiceLookup& services,
                           const AppCommandLookup& app_commands = {}) const;

  // Matching entries, or nullopt for no access.
  std::optional<std::vector<CommandEntry>> resolve(std::string_view command,
                                                   std::string_view window_label,
                                                   std::string_view webview_label,
                                                   PageOrigin origin) const;

  // Allow and deny lists of a group, for services that consult scopes; null when none.
  // Points into the table, which never changes.
  const GlobalScope* global_scope(std::string_view group) const;

  const OriginRules& origin_rules() const { return rules_; }

 private:
  // Immutable after construction (const): calls on any thread read it without a lock.
  const CapabilityTable table_;
  OriginRules rules_;
};

}  // namespace zunelo::bridge
