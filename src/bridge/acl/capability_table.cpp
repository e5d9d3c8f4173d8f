/*
 * Turns permission manifests and capabilities into the lookup table that authorisation reads. For
 * each capability, Builder expands the permission references, through sets if need be, into single
 * permissions, then files their commands under allowed or denied with one entry per context.
 * Scopes go either to a numbered command scope or to the group's global scope. The first reference
 * that cannot be resolved ends the build with an error and no table.
 */
#include "bridge/acl/capability_table.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "bridge/command_name.hpp"

namespace zunelo::bridge {
namespace detail {
namespace {

// Manifest keys of the stock groups carry this prefix; their commands do not.
constexpr std::string_view kCorePrefix = "core:";
// Sets may name sets; a chain longer than this is a cycle.
constexpr int kMaxSetDepth = 8;

// "core:path" gives "path"; a key without the prefix, such as "notification", is its own group.
std::string_view group_of(std::string_view manifest_key) {
  if (manifest_key.starts_with(kCorePrefix)) manifest_key.remove_prefix(kCorePrefix.size());
  return manifest_key;
}

// Keeps first-seen order, so entries stay in the order the capabilities grant them.
template <class T>
void push_unique(std::vector<T>& list, const T& value) {
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Keeps a reference to the manifests, and the resolved permissions point into them, so they must
// outlive the builder. add() may run many times; take() moves the table out and comes last.
class Builder {
 public:
  explicit Builder(const std::vector<PermissionManifest>& manifests) : manifests_(manifests) {}

  // Permissions are granted one by one, so a failure leaves the earlier ones in the table; after
  // an error the builder must be dropped, as build_capability_table does.
  Result<void> add(const Capability& capability) {
    std::vector<ExecutionContext> contexts;
    if (capability.local) contexts.push_back({ExecutionContext::Kind::Local, {}});
    for (const auto& url : capability.remote_urls) {
      contexts.push_back({ExecutionContext::Kind::Remote, url});
    }
    for (const auto& reference : capability.permissions) {
      auto granted = resolve_reference(reference, 0);
      if (!granted) return std::move(granted).error();
      for (const auto& [key, permission] : *granted) grant(capability, contexts, key, *permission);
    }
    return {};
  }

  CapabilityTable take() { return std::move(table_); }

 private:
  using Granted = std::vector<std::pair<std::string_view, const Permission*>>;

  const PermissionManifest* manifest(std::string_view key) const {
    for (const auto& m : manifests_) {
      if (m.key == key) return &m;
    }
    return nullptr;
  }

  // "core:path:default" -> manifest "core:path", name "default".
  Result<Granted> resolve_reference(std::string_view reference, int depth) const {
    // Splits at the last colon because manifest keys may contain colons themselves.
    const auto colon = reference.rfind(':');
    if (colon == std::string_view::npos) {
      return fail("permission {} names no manifest (no app permissions are defined)", reference);
    }
    const PermissionManifest* m = manifest(reference.substr(0, colon));
    if (!m) return fail("unknown permission manifest in {}", reference);
    return resolve_in(*m, reference.substr(colon + 1), depth);
  }

  Result<Granted> resolve_in(const PermissionManifest& m, std::string_view name, int depth) const {
    // A capability's own reference has depth 0 and each set level adds 1, so depth 8 still
    // resolves and 9 fails. This is what stops a set that contains itself from recursing without
    // end.
    if (depth > kMaxSetDepth) return fail("permission sets nest too deep at {}:{}", m.key, name);
    const PermissionSet* set = nullptr;
    // "default" always means the manifest's default set, which grants nothing when empty. For
    // other names a set hides a permission of the same name.
    if (name == "default") {
      set = &m.default_set;
    } else if (auto it = m.sets.find(name); it != m.sets.end()) {
      set = &it->second;
    }
    if (!set) {
      auto it = m.permissions.find(name);
      if (it == m.permissions.end()) return fail("unknown permission {}:{}", m.key, name);
      return Granted{{m.key, &it->second}};
    }
    Granted out;
    for (const auto& member : set->permissions) {
      // A member with a colon is a full reference and may lead to another manifest; one without is
      // looked up in this manifest.
      auto part = member.find(':') != std::string::npos ? resolve_reference(member, depth + 1)
                                                        : resolve_in(m, member, depth + 1);
      if (!part) return std::move(part).error();
      out.insert(out.end(), part->begin(), part->end());
    }
    return out;
  }

  void grant(const Capability& capability, const std::vector<ExecutionContext>& contexts,
             std::string_view key, const Permission& permission) {
    const std::string_view group = group_of(key);
    const bool names_commands = !permission.allow.empty() || !permission.deny.empty();
    std::optional<std::uint64_t> scope_id;
    if (!permission.scope.empty()) {
      if (names_commands) {
        // Each grant takes a new id, so a scoped permission reached twice yields two entries that
        // push_unique does not merge, as they differ in scope_id. Without a scope they are equal
        // and collapse into one.
        scope_id = next_scope_id_++;
        table_.command_scopes.emplace(*scope_id, permission.scope);
      } else {
        // A scope without commands applies to the whole group.
        auto& global = table_.global_scopes[std::string(group)];
        for (const auto& v : permission.scope.allow) push_unique(global.allow, v);
        for (const auto& v : permission.scope.deny) push_unique(global.deny, v);
      }
    }
    auto add_entries = [&](CommandEntries& map, const std::vector<std::string>& commands) {
      for (const auto& command : commands) {
        // Creates the key even when `contexts` is empty (not local, no URLs); the empty list then
        // matches no call.
        auto& entries = map[plugin_command_name(group, command)];
        for (const auto& context : contexts) {
          push_unique(entries,
                      CommandEntry{context, capability.windows, capability.webviews, scope_id});
        }
      }
    };
    // Both calls share `scope_id`, so allowed and denied entries of one permission refer to the
    // same scope.
    add_entries(table_.allowed, permission.allow);
    add_entries(table_.denied, permission.deny);
  }

  const std::vector<PermissionManifest>& manifests_;
  CapabilityTable table_;
  std::uint64_t next_scope_id_ = 1;
};

}  // namespace
}  // namespace detail

// Built once on first use, and the reference stays valid for the rest of the program.
const Capability& app_capability() {
  static const Capability capability{
      .windows = {"main"},
      .webviews = {},
      .local = true,
      .remote_urls = {},
      .permissions = {"core:default", "notification:default", "opener:default"},
  };
  return capability;
}

Result<CapabilityTable> build_capability_table(const std::vector<PermissionManifest>& manifests,
                                               const std::vector<Capability>& capabilities) {
  detail::Builder builder(manifests);
  for (const auto& capability : capabilities) {
    if (auto added = builder.add(capability); !added) return added.error();
  }
  return builder.take();
}

// Nothing on this path sets has_app_manifest, so it stays false and Authorizer::check does not
// hold app commands to the table.
Result<CapabilityTable> app_capability_table() {
  return build_capability_table(permission_manifests(), {app_capability()});
}

}  // namespace zunelo::bridge
