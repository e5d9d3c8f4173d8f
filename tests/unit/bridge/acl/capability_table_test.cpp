/*
 * Checks the permission manifests and the capability table built from them, working from raw data
 * towards the combined result. The first tests read permission_manifests() directly and pin its
 * keys, the naming of permissions, the opener's URL scope and the order of the default sets. The
 * next ones build the program's own table with app_capability_table() and compare its granted
 * names, entries and scopes with fixed expectations, then pin the capability behind it. The last
 * ones feed a small invented manifest set to build_capability_table() to reach denials, command
 * scopes, remote contexts and failing references. Expected values are written out by hand, so a
 * change to a manifest's default set has to be repeated here.
 */
#include "bridge/acl/capability_table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "bridge/acl/manifests.hpp"

namespace zunelo::bridge {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Finds a manifest by its exact key in a linear search. The result is a reference into what
// permission_manifests() returns, so that storage has to outlive the call.
const PermissionManifest& manifest(std::string_view key) {
  for (const auto& m : permission_manifests()) {
    if (m.key == key) return m;
  }
  // ADD_FAILURE marks the test as failed but lets it run on, so a value must still be returned
  // after it.
  ADD_FAILURE() << "no manifest " << key;
  // Static, because the caller gets a reference that must stay valid after the function returns.
  // It holds no permissions, so a later lookup in it finds nothing.
  static const PermissionManifest none;
  return none;
}

// Turns each scope value into compact JSON text, keeping the order, so that expectations can be
// plain strings such as {"url":"tel:*"}, with no spaces inside.
std::vector<std::string> url_scope(const std::vector<boost::json::value>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(boost::json::serialize(v));
  return out;
}

// Which commands each group's manifest covers is checked against what the host answers in
// unit/app/granted_commands_test.cpp.
TEST(PermissionManifestsTest, OneManifestPerGroupWithoutNamedSets) {
  std::vector<std::string_view> keys;
  for (const auto& m : permission_manifests()) {
    keys.push_back(m.key);
    // Only the separate default_set may group permissions here. A manifest that gains a named set
    // fails this line.
    EXPECT_TRUE(m.sets.empty()) << m.key;
  }
  // ElementsAre compares position by position, so a manifest that is added, dropped or moved fails
  // the test, not only a renamed one.
  EXPECT_THAT(keys, ElementsAre("core", "core:app", "core:event", "core:image", "core:menu",
                                "core:path", "core:resources", "core:tray", "core:webview",
                                "core:window", "notification", "opener"));
}

// Every permission but one allows or denies exactly one command, and is named for it.
TEST(PermissionManifestsTest, PermissionsFollowTheNamingRule) {
  for (const auto& m : permission_manifests()) {
    for (const auto& [id, p] : m.permissions) {
      // This one permission carries a URL scope and no command, so the rule of one command per
      // permission cannot hold for it. DefaultUrlsScope checks it instead.
      if (m.key == "opener" && id == "allow-default-urls") continue;
      EXPECT_TRUE(p.scope.empty()) << m.key << " " << id;
      // An id without the allow- prefix is treated as a denial. If it is neither kind, it still
      // has to equal deny_permission_id() of its command below, so a stray prefix does not slip
      // through.
      const bool allow = id.starts_with("allow-");
      const auto& named = allow ? p.allow : p.deny;
      const auto& other = allow ? p.deny : p.allow;
      // Has to be an ASSERT, since named[0] is read next and an empty list has no such element. A
      // failure here ends the whole test, leaving later permissions unchecked.
      ASSERT_EQ(named.size(), 1u) << m.key << " " << id;
      EXPECT_TRUE(other.empty()) << m.key << " " << id;
      // Underscores in the command become hyphens in the id: shell_version is allowed by
      // allow-shell-version and denied by deny-shell-version.
      EXPECT_EQ(id, allow ? allow_permission_id(named[0]) : deny_permission_id(named[0]));
      // Its counterpart exists.
      const auto pair = allow ? deny_permission_id(named[0]) : allow_permission_id(named[0]);
      EXPECT_TRUE(m.permissions.contains(pair)) << m.key << " " << pair;
    }
  }
}

// The ids are spelled out here, whereas the test above derives them with the same helpers it
// checks against. A mistake shared by helper and manifest would show up only in literals like
// these.
TEST(PermissionManifestsTest, ShellVersionCommandHasItsPair) {
  const auto& app = manifest("core:app");
  // Both ids are asserted before at() is used on them, because at() throws for a missing key and
  // would hide which id is absent.
  ASSERT_TRUE(app.permissions.contains("allow-shell-version"));
  ASSERT_TRUE(app.permissions.contains("deny-shell-version"));
  EXPECT_THAT(app.permissions.at("allow-shell-version").allow, ElementsAre("shell_version"));
  EXPECT_THAT(app.permissions.at("deny-shell-version").deny, ElementsAre("shell_version"));
  EXPECT_THAT(manifest("core:window").permissions.at("allow-set-title").allow,
              ElementsAre("set_title"));
  EXPECT_THAT(manifest("core:menu").permissions.at("deny-set-as-windows-menu-for-nsapp").deny,
              ElementsAre("set_as_windows_menu_for_nsapp"));
}

TEST(PermissionManifestsTest, DefaultUrlsScope) {
  const auto& p = manifest("opener").permissions.at("allow-default-urls");
  // With no command on either side, the permission grants nothing to call. It only contributes the
  // URL patterns checked below.
  EXPECT_TRUE(p.allow.empty());
  EXPECT_TRUE(p.deny.empty());
  EXPECT_THAT(url_scope(p.scope.allow),
              ElementsAre(R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})",
                          R"({"url":"https://*"})"));
  EXPECT_TRUE(p.scope.deny.empty());
}

TEST(PermissionManifestsTest, DefaultSetsKeepTheirStoredOrder) {
  struct Row {
    std::string_view key;
    std::vector<std::string> members;
  };
  // The members of "core" are full references to other groups' default sets, while the other rows
  // use ids local to their own manifest. The order is not alphabetical, for example allow-version
  // comes before allow-name, so sorting a set would break this test.
  const std::vector<Row> rows = {
      {"core",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
        "allow-bundle-type"}},
      {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:path",
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
        "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"allow-close"}},
      {"core:webview",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
  };
  for (const auto& row : rows) {
    EXPECT_THAT(manifest(row.key).default_set.permissions, ElementsAreArray(row.members))
        << row.key;
  }
  // The long sets: size, first and last, and that every member is an allow permission of the
  // manifest.
  struct Long {
    std::string_view key;
    std::size_t size;
    std::string_view first, last;
  };
  for (const auto& row : std::vector<Long>{
           {"core:image", 5, "allow-new", "allow-size"},
           {"core:menu", 22, "allow-new", "allow-set-icon"},
           {"core:tray", 11, "allow-new", "allow-set-show-menu-on-left-click"},
           {"core:window", 26, "allow-get-all-windows", "allow-internal-toggle-maximize"},
           {"notification", 18, "allow-is-permission-granted", "allow-close"},
       }) {
    const auto& m = manifest(row.key);
    const auto& members = m.default_set.permissions;
    // The size is asserted first because front() and back() on an empty vector are undefined. Each
    // expected size is above zero, so passing this line makes both calls valid.
    ASSERT_EQ(members.size(), row.size) << row.key;
    EXPECT_EQ(members.front(), row.first) << row.key;
    EXPECT_EQ(members.back(), row.last) << row.key;
    for (const auto& id : members) {
      // Needs local allow ids, which is why "core" is not among these rows: its members, such as
      // core:path:default, have no allow- prefix and are not permissions of its own manifest.
      EXPECT_TRUE(id.starts_with("allow-") && m.permissions.contains(id)) << row.key << " " << id;
    }
  }
}

// The granted names, sorted as the table keeps them.
const std::vector<std::string> kGranted = {
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:notification|batch",
    "plugin:notification|cancel",
    "plugin:notification|check_permissions",
    "plugin:notification|close",
    "plugin:notification|create_channel",
    "plugin:notification|delete_channel",
    "plugin:notification|get_active",
    "plugin:notification|get_pending",
    "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels",
    "plugin:notification|next_event",
    "plugin:notification|notify",
    "plugin:notification|permission_state",
    "plugin:notification|register_action_types",
    "plugin:notification|register_listener",
    "plugin:notification|remove_active",
    "plugin:notification|request_permission",
    "plugin:notification|show",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
};

TEST(CapabilityTableTest, GrantsExactlyTheDefaultSets) {
  auto table = app_capability_table();
  // The result holds either a table or an error, so it must be tested before table-> is used. The
  // error message says which reference or step failed to build.
  ASSERT_TRUE(table) << table.error().message;
  std::vector<std::string> names;
  for (const auto& [name, entries] : table->allowed) names.push_back(name);
  // The full list is compared, so an extra grant fails just as a missing one does. For example,
  // allow-bundle-type of core:app becomes plugin:app|bundle_type, with the core: prefix dropped.
  // The opener's default set has three members but adds only two names, since allow-default-urls
  // names no command.
  EXPECT_THAT(names, ElementsAreArray(kGranted));

  // The fields are the context, the window patterns, the webview patterns and the scope id. One
  // local capability gives one entry per command, so ElementsAre(expected) also rules out
  // duplicates.
  const CommandEntry expected{{ExecutionContext::Kind::Local, ""}, {"main"}, {}, std::nullopt};
  for (const auto& [name, entries] : table->allowed) {
    EXPECT_THAT(entries, ElementsAre(expected)) << name;
  }
  EXPECT_TRUE(table->denied.empty());
  // The only scope in the default sets belongs to a permission without commands, so it is stored
  // under its group in global_scopes and no command entry refers to it.
  EXPECT_TRUE(table->command_scopes.empty());
  EXPECT_FALSE(table->has_app_manifest);
  // Asserting a single global scope first means that the lookup of "opener" below fails only if
  // that one scope belongs to another group.
  ASSERT_EQ(table->global_scopes.size(), 1u);
  const auto& opener = table->global_scopes.at("opener");
  EXPECT_THAT(url_scope(opener.allow),
              ElementsAre(R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})",
                          R"({"url":"https://*"})"));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(CapabilityTableTest, ProgramCapability) {
  const auto& c = app_capability();
  EXPECT_THAT(c.windows, ElementsAre("main"));
  EXPECT_TRUE(c.webviews.empty());
  EXPECT_TRUE(c.local);
  EXPECT_TRUE(c.remote_urls.empty());
  // Three references are enough for the whole table, because core:default expands into the nine
  // default sets of the core groups.
  EXPECT_THAT(c.permissions, ElementsAre("core:default", "notification:default", "opener:default"));
}

// A small manifest exercising what the program's own data does not: denials, command scopes,
// remote contexts, direct permission references, duplicates.
std::vector<PermissionManifest> sample_manifests() {
  PermissionManifest m;
  m.key = "core:sample";
  // Captures m by reference and fills its permissions, so it must be used before m is copied into
  // the returned vector.
  auto add = [&](std::string id, std::vector<std::string> allow, std::vector<std::string> deny,
                 Scopes scope = {}) {
    Permission p;
    p.allow = std::move(allow);
    p.deny = std::move(deny);
    p.scope = std::move(scope);
    m.permissions.emplace(id, std::move(p));
  };
  add("allow-read", {"read"}, {});
  add("deny-write", {}, {"write"});
  // The scope comes with a command, so it ends up in command_scopes, reached through the scope id
  // of the entries for "open".
  add("allow-open-scoped", {"open"}, {}, Scopes{{boost::json::value("a")}, {}});
  // The scope comes without a command, so it applies to the group and ends up in global_scopes
  // under "sample".
  add("scope-only", {}, {}, Scopes{{}, {boost::json::value("d")}});
  // Mixes an allow and a deny, so one reference to this default set fills both sides of the table.
  m.default_set = {{"allow-read", "deny-write"}};
  // The set contains itself. BadReferencesFailTheBuild uses it to require that a cycle is reported
  // as an error instead of being followed without end.
  m.sets.emplace("loop", PermissionSet{{"core:sample:loop"}});
  PermissionManifest other;
  other.key = "extra";
  // Has no permissions of its own and points to a set in another manifest, so resolving
  // extra:default takes two steps: first to core:sample:default, then to allow-read and
  // deny-write.
  other.default_set = {{"core:sample:default"}};
  return {m, other};
}

TEST(CapabilityTableTest, BuildsDenialsScopesAndRemoteContexts) {
  Capability capability;
  capability.windows = {"w*"};
  capability.webviews = {"v"};
  capability.local = true;
  // Together with local = true, this one pattern gives the capability two contexts, so each
  // command it reaches should get two entries.
  capability.remote_urls = {"https://*.example.com/*"};
  capability.permissions = {"extra:default", "core:sample:allow-read",
                            "core:sample:allow-open-scoped", "core:sample:scope-only"};
  auto table = build_capability_table(sample_manifests(), {capability});
  ASSERT_TRUE(table) << table.error().message;

  // The local entry is expected before the remote one, and both carry the same window and webview
  // patterns. The remote context keeps the URL pattern as it was written.
  const CommandEntry local{{ExecutionContext::Kind::Local, ""}, {"w*"}, {"v"}, std::nullopt};
  const CommandEntry remote{
      {ExecutionContext::Kind::Remote, "https://*.example.com/*"}, {"w*"}, {"v"}, std::nullopt};
  // "read" is reached twice (through the sets and directly) and still listed once per context.
  EXPECT_THAT(table->allowed.at("plugin:sample|read"), ElementsAre(local, remote));
  // The denial is never named by the capability itself. It arrives through extra:default, which
  // shows that nested sets pass on denials as well as grants.
  EXPECT_THAT(table->denied.at("plugin:sample|write"), ElementsAre(local, remote));
  const auto& open = table->allowed.at("plugin:sample|open");
  ASSERT_EQ(open.size(), 2u);
  // Checked before it is dereferenced. The entries for "read" have no scope id, because allow-read
  // has an empty scope.
  ASSERT_TRUE(open[0].scope_id.has_value());
  EXPECT_EQ(table->command_scopes.at(*open[0].scope_id).allow,
            std::vector<boost::json::value>{boost::json::value("a")});
  EXPECT_EQ(table->global_scopes.at("sample").deny,
            std::vector<boost::json::value>{boost::json::value("d")});
}

TEST(CapabilityTableTest, BadReferencesFailTheBuild) {
  // The references fail in different ways, among them an unknown manifest, an unknown name in a
  // known manifest, a name without a manifest key and a set that contains itself.
  for (std::string reference :
       {"nosuch:default", "core:sample:nosuch", "default", "core:sample:loop", ""}) {
    // A fresh capability with a single reference per round, so a failure can come only from that
    // reference and one bad entry cannot mask another that is wrongly accepted.
    Capability capability;
    capability.windows = {"main"};
    capability.permissions = {reference};
    auto table = build_capability_table(sample_manifests(), {capability});
    EXPECT_FALSE(table) << reference;
  }
}

}  // namespace
}  // namespace zunelo::bridge
