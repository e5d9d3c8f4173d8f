#pragma once
// The capability table: which commands pages may call, for which windows, web views and
// origins. Derived once at start-up from the permission manifests and the program's
// capability; read-only afterwards.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "bridge/acl/capability_types.hpp"
#include "bridge/acl/manifests.hpp"

namespace zunelo::bridge {

using GlobalScope = Scopes;
using CommandEntries = std::map<std::string, std::vector<CommandEntry>, std::less<>>;

struct CapabilityTable {
  CommandEntries allowed;  // full command name -> entries
  CommandEntries denied;
  std::map<std::uint64_t, Scopes> command_scopes;                 // by scope id
  std::map<std::string, GlobalScope, std::less<>> global_scopes;  // by group name
  bool has_app_manifest = false;  // on: app commands are checked against the table too
};

// A grant: the permissions it names apply to pages in matching windows or web views, for
// the local context and/or remote URL patterns.
struct Capability {
  std::vector<std::string> windows;   // label globs
  std::vector<std::string> webviews;  // label globs
  bool local = true;
  std::vector<std::string> remote_urls;  // URL patterns
  // "core:default", "notification:default", "core:window:allow-title", ...
  std::vector<std::string> permissions;
};

// The program's one capability: window `main`, local pages, the default sets of "core",
// "notification" and "opener".
const Capability& app_capability();

// Fails on a reference to a manifest, set or permission that does not exist.
Result<CapabilityTable> build_capability_table(const std::vector<PermissionManifest>& manifests,
                                               const std::vector<Capability>& capabilities);

// The table of this program: permission_manifests() with app_capability().
Result<CapabilityTable> app_capability_table();

}  // namespace zunelo::bridge
