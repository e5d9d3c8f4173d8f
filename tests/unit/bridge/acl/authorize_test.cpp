/*
 * Checks how a command called from a page is allowed or refused. A name of the form
 * plugin:group|command is split, the Authorizer looks the full name up in a capability table
 * against the page's origin, window and web view, and a service lookup then says whether a handler
 * exists. Two commands skip the table but not the lookup, and app commands are held to the table
 * only when it has an app manifest. The later tests use a hand-made table to check how denials,
 * patterns and scopes are resolved. Refusal messages are compared in full, so they show which
 * stage refused.
 */
#include "bridge/acl/authorize.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bridge/acl/capability_table.hpp"
#include "bridge/command_name.hpp"
#include "bridge/names.hpp"

namespace zunelo::bridge {
namespace {

using ::testing::ElementsAre;

TEST(CommandNameTest, Splits) {
  struct Row {
    std::string name;
    bool is_plugin;
    std::string group, command;
  };
  // The group ends at the first bar and the command at the second, so in plugin:a|b|c the c is
  // dropped. That is why the split alone must not decide access: plugin:notification|notify|x
  // splits to notify, yet the check table below expects it to be refused under its full name. The
  // prefix is matched exactly, so a capital or a leading space makes the name an app command with
  // both parts empty. The NUL row gives its length, 12, to keep both NULs.
  const std::vector<Row> rows = {
      {"plugin:notification|notify", true, "notification", "notify"},
      {"plugin:notification", true, "notification", ""},
      {"plugin:notification|", true, "notification", ""},
      {"plugin:a|b|c", true, "a", "b"},
      {"plugin:a||b", true, "a", ""},
      {"plugin:|", true, "", ""},
      {"plugin:", true, "", ""},
      {"plugin:zunelo-channel|fetch", true, "zunelo-channel", "fetch"},
      {"plugin:a:b|c", true, "a:b", "c"},
      {std::string("plugin:a\0|b\0", 12), true, std::string("a\0", 2), std::string("b\0", 2)},
      {"greet", false, "", ""},
      {"", false, "", ""},
      {"Plugin:window|title", false, "", ""},
      {" plugin:window|title", false, "", ""},
      {"plugin;window|title", false, "", ""},
  };
  for (const auto& r : rows) {
    const auto name = split_command_name(r.name);
    EXPECT_EQ(name.is_plugin, r.is_plugin) << r.name;
    EXPECT_EQ(name.group, r.group) << r.name;
    EXPECT_EQ(name.command, r.command) << r.name;
  }
  EXPECT_EQ(plugin_command_name("window", "title"), "plugin:window|title");
}

// Registered services as the program has them: the stock groups (answering everything here),
// the channel service, the close answer and the notification service with its five
// commands. No tray, no opener.
std::optional<bool> program_services(std::string_view group, std::string_view command) {
  // The transparent std::less<> lets contains() take a string_view without building a string for
  // each lookup.
  static const std::set<std::string, std::less<>> stock = {"path", "event",     "window", "webview",
                                                           "app",  "resources", "image",  "menu"};
  if (stock.contains(group)) return true;
  if (group == names::kChannelGroup) return command == "fetch";
  if (group == names::kCloseGroup) return command == "allow";
  if (group == "notification") {
    return command == "notify" || command == "request_permission" ||
           command == "is_permission_granted" || command == "next_event" || command == "close";
  }
  // The three results differ in meaning: nothing means that no such plugin is registered, false
  // that the plugin exists without this command, and true that it is handled. They lead to
  // different messages, such as "plugin tray not found" against "Command batch not found".
  return std::nullopt;
}

// Stands for a program that has registered no plugin.
std::optional<bool> no_services(std::string_view, std::string_view) {
  return std::nullopt;
}

Authorizer program_authorizer(UrlStyle style) {
  auto table = app_capability_table();
  // An ASSERT cannot be used here, because it returns without a value and this function has to
  // return an Authorizer.
  EXPECT_TRUE(table);
  return Authorizer(std::move(table).value(), app_origin_rules(style));
}

constexpr std::string_view kMerchant = "https://painel.varten.com.br/backend/merchants/login";
// Stands for the app origin in the style under test.
constexpr std::string_view kLocal = "<local>";

// The defaults describe the app's own page in the main window. group and part are compared only
// when refusal is empty, so rows that expect a refusal leave them out.
struct CheckRow {
  std::string command;
  std::string window = "main";
  std::string webview = "main";
  std::string_view page = kLocal;
  // Empty: allowed, with group and command below.
  std::string refusal;
  std::string group = {};
  std::string part = {};
};

// The message shows the order of the checks. plugin:tray|new is refused by the ACL on the merchant
// page but is "plugin tray not found" on the app's page, so the table is asked before the
// services, and a remote page does not learn which plugins exist. greet has no prefix and there is
// no app manifest, so it goes straight to the lookup on either page. An empty name leaves two
// spaces in its message. The strings with NULs give their lengths: 8 for "Command ", 20 for the
// name and 19 for the rest make 47.
const std::vector<CheckRow> kCheckRows = {
    // The merchant page reaches nothing.
    {"plugin:notification|notify", "main", "main", kMerchant,
     "Command plugin:notification|notify not allowed by ACL"},
    {"plugin:event|listen", "main", "main", kMerchant,
     "Command plugin:event|listen not allowed by ACL"},
    {"plugin:window|title", "main", "main", kMerchant,
     "Command plugin:window|title not allowed by ACL"},
    {"plugin:tray|new", "main", "main", kMerchant, "Command plugin:tray|new not allowed by ACL"},
    {"greet", "main", "main", kMerchant, "Command greet not found"},
    {"plugin:notification|notify", "main", "main", "about:blank",
     "Command plugin:notification|notify not allowed by ACL"},
    {"plugin:notification|notify", "main", "main", "garbage",
     "Command plugin:notification|notify not allowed by ACL"},
    // The app origin in `main`.
    {"plugin:window|title", "main", "main", kLocal, "", "window", "title"},
    {"plugin:notification|notify", "main", "main", kLocal, "", "notification", "notify"},
    {"plugin:app|shell_version", "main", "main", kLocal, "", "app", "shell_version"},
    {"plugin:window|set_title", "main", "main", kLocal,
     "Command plugin:window|set_title not allowed by ACL"},
    {"plugin:opener|open_url", "main", "main", kLocal, "plugin opener not found"},
    {"plugin:opener|open_path", "main", "main", kLocal,
     "Command plugin:opener|open_path not allowed by ACL"},
    {"plugin:tray|new", "main", "main", kLocal, "plugin tray not found"},
    {"plugin:notification|batch", "main", "main", kLocal, "Command batch not found"},
    {"plugin:notification", "main", "main", kLocal,
     "Command plugin:notification not allowed by ACL"},
    {"plugin:notification|", "main", "main", kLocal,
     "Command plugin:notification| not allowed by ACL"},
    {"plugin:notification|notify|x", "main", "main", kLocal,
     "Command plugin:notification|notify|x not allowed by ACL"},
    {"plugin:Window|title", "main", "main", kLocal,
     "Command plugin:Window|title not allowed by ACL"},
    {"plugin:window|Title", "main", "main", kLocal,
     "Command plugin:window|Title not allowed by ACL"},
    {"plugin:|", "main", "main", kLocal, "Command plugin:| not allowed by ACL"},
    {"greet", "main", "main", kLocal, "Command greet not found"},
    {"", "main", "main", kLocal, "Command  not found"},
    {"PLUGIN:window|title", "main", "main", kLocal, "Command PLUGIN:window|title not found"},
    // Only the window labelled `main`; the web view label does not widen or narrow that.
    {"plugin:window|title", "settings", "settings", kLocal,
     "Command plugin:window|title not allowed by ACL"},
    {"plugin:window|title", "Main", "Main", kLocal,
     "Command plugin:window|title not allowed by ACL"},
    {"plugin:window|title", "main2", "main", kLocal,
     "Command plugin:window|title not allowed by ACL"},
    {"plugin:window|title", "main", "other", kLocal, "", "window", "title"},
    // The channel fetch is never held to the table.
    {"plugin:zunelo-channel|fetch", "main", "main", kMerchant, "", "zunelo-channel", "fetch"},
    {"plugin:zunelo-channel|fetch", "other", "other", "data:,x", "", "zunelo-channel", "fetch"},
    {"plugin:zunelo-channel|fetch", "main", "main", kLocal, "", "zunelo-channel", "fetch"},
    {"plugin:zunelo-channel|fetch|x", "main", "main", kMerchant,
     "Command plugin:zunelo-channel|fetch|x not allowed by ACL"},
    {"plugin:zunelo-channel|other", "main", "main", kLocal,
     "Command plugin:zunelo-channel|other not allowed by ACL"},
    // Page-chosen names come back verbatim in the refusal.
    {"plugin:notification|notify\"'\\</script>\xe2\x80\xa8", "main", "main", kMerchant,
     "Command plugin:notification|notify\"'\\</script>\xe2\x80\xa8 not allowed by ACL"},
    {std::string("plugin:window|title\0", 20), "main", "main", kLocal,
     std::string("Command plugin:window|title\0 not allowed by ACL", 47)},
    {std::string("gre\0et\xff", 7), "main", "main", kLocal,
     std::string("Command gre\0et\xff not found", 25)},
    {"\xe2\x80\xa9</script>", "main", "main", kMerchant, "Command \xe2\x80\xa9</script> not found"},
};

// The parameter is the form in which the app's own pages are addressed, which decides what counts
// as a local origin.
class CheckTest : public ::testing::TestWithParam<UrlStyle> {};

TEST_P(CheckTest, Table) {
  const auto authorizer = program_authorizer(GetParam());
  const std::string local =
      GetParam() == UrlStyle::HttpHost ? "http://zunelo.localhost/" : "zunelo://localhost/";
  for (const auto& row : kCheckRows) {
    // kLocal is a marker and not an address, so it has to be replaced by the origin of the current
    // style before the check; left in place it would not match the app's origin.
    const std::string page = row.page == kLocal ? local : std::string(row.page);
    // No app command lookup is passed in this table, so a name without the plugin prefix can only
    // end in "not found".
    const CallFacts call{row.command, row.window, row.webview, page};
    const auto result = authorizer.check(call, program_services);
    SCOPED_TRACE(row.command + " from " + page + " in " + row.window);
    if (row.refusal.empty()) {
      ASSERT_TRUE(result) << result.error().message;
      // Each allowed row is a plugin command, so this holds for the whole table; allowed app
      // commands are tested separately.
      EXPECT_TRUE(result->is_plugin);
      EXPECT_EQ(result->group, row.group);
      EXPECT_EQ(result->command, row.part);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, row.refusal);
    }
  }
}

// A page of the other style's app origin is not ours.
TEST_P(CheckTest, OtherStylesAppOriginIsRemote) {
  const auto authorizer = program_authorizer(GetParam());
  // The choice is the reverse of the one in the table test: each style is given the address that
  // belongs to the other. plugin:window|title is granted to local pages in main, so a refusal here
  // can only come from the origin.
  const std::string other =
      GetParam() == UrlStyle::HttpHost ? "zunelo://localhost/" : "http://zunelo.localhost/";
  const auto result =
      authorizer.check({"plugin:window|title", "main", "main", other}, program_services);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Command plugin:window|title not allowed by ACL");
}

// Without this line the TEST_P cases would have no parameter and would not run.
INSTANTIATE_TEST_SUITE_P(BothStyles, CheckTest,
                         ::testing::Values(UrlStyle::HttpHost, UrlStyle::CustomScheme));

TEST(AuthorizeTest, AllowedCallsCarryTheirEntries) {
  const auto authorizer = program_authorizer(UrlStyle::CustomScheme);
  // The page has a path after the origin, which shows that any page under the app's origin is
  // local and not only its root.
  const auto result = authorizer.check(
      {"plugin:notification|notify", "main", "main", "zunelo://localhost/index.html"},
      program_services);
  ASSERT_TRUE(result);
  // The expected entry has a local context with no pattern, the window main, no web view patterns
  // and no scope id. An empty web view list does not stop the match, because the window label is
  // enough.
  const CommandEntry expected{{ExecutionContext::Kind::Local, ""}, {"main"}, {}, std::nullopt};
  EXPECT_THAT(result->entries, ElementsAre(expected));

  // The commands outside the table reach their handlers from any page, without entries.
  for (std::string_view command : {names::kChannelFetchCommand, names::kCloseAllowCommand}) {
    // The remote page and the window other would each be refused by the table, so success shows
    // that the table was not asked. The entries are empty for the same reason: no grant was
    // matched.
    const auto exempt = authorizer.check({command, "other", "other", kMerchant}, program_services);
    ASSERT_TRUE(exempt) << command;
    EXPECT_TRUE(exempt->entries.empty());
  }
  // What the table does not grant stays refused, the window's own destroy among them.
  const auto destroy = authorizer.check(
      {"plugin:window|destroy", "main", "main", "zunelo://localhost/index.html"}, program_services);
  ASSERT_FALSE(destroy);
  EXPECT_EQ(destroy.error().message, "Command plugin:window|destroy not allowed by ACL");
}

TEST(AuthorizeTest, ServiceLookupStillAppliesToTheChannelFetch) {
  const auto authorizer = program_authorizer(UrlStyle::HttpHost);
  // Being exempt from the table is not enough to be allowed, since a handler has to exist as well.
  const auto result =
      authorizer.check({names::kChannelFetchCommand, "main", "main", kMerchant}, no_services);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "plugin zunelo-channel not found");
  // No lookup at all behaves like an empty service list.
  const auto unset = authorizer.check(
      {"plugin:window|title", "main", "main", "http://zunelo.localhost/"}, ServiceLookup{});
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error().message, "plugin window not found");
}

TEST(AuthorizeTest, RegisteredAppCommands) {
  // The second lookup answers for app commands with a plain yes or no, as they have no plugin that
  // could be missing.
  const AppCommandLookup greet = [](std::string_view name) { return name == "greet"; };
  {
    // Without an app manifest app commands are not held to the table, from any page.
    const auto authorizer = program_authorizer(UrlStyle::HttpHost);
    // The window is other in both rounds and one page is remote, so neither the window nor the
    // origin matters while the table has no app manifest.
    for (std::string_view page : {kMerchant, std::string_view("http://zunelo.localhost/")}) {
      const auto result =
          authorizer.check({"greet", "other", "other", page}, program_services, greet);
      ASSERT_TRUE(result) << page;
      EXPECT_FALSE(result->is_plugin);
      // For an app command the whole name is reported as the command and the group stays empty,
      // unlike split_command_name, which leaves both empty.
      EXPECT_EQ(result->command, "greet");
      EXPECT_TRUE(result->group.empty());
      EXPECT_TRUE(result->entries.empty());
    }
    const auto other =
        authorizer.check({"hello", "main", "main", kMerchant}, program_services, greet);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message, "Command hello not found");
  }
  {
    // With one they are: an app command without an entry is refused before the lookup.
    CapabilityTable table;
    // This flag is what brings app commands under the table; an entry for greet is added beside it
    // so that one local call can still pass.
    table.has_app_manifest = true;
    table.allowed["greet"] = {CommandEntry{{ExecutionContext::Kind::Local, ""}, {"main"}, {}, {}}};
    const Authorizer authorizer(std::move(table), app_origin_rules(UrlStyle::HttpHost));
    const auto remote =
        authorizer.check({"greet", "main", "main", kMerchant}, program_services, greet);
    ASSERT_FALSE(remote);
    // The lookup does know greet, so "not allowed by ACL" in place of "not found" shows that the
    // table was asked first.
    EXPECT_EQ(remote.error().message, "Command greet not allowed by ACL");
    const auto local = authorizer.check({"greet", "main", "main", "http://zunelo.localhost/"},
                                        program_services, greet);
    ASSERT_TRUE(local) << local.error().message;
    // Now that the table was consulted, the matching entry comes along, where without a manifest
    // there was none.
    EXPECT_EQ(local->entries.size(), 1u);
    // This table has no entry for the channel fetch, and the call is remote from the window x, so
    // the exemption still holds when an app manifest is present.
    const auto fetch = authorizer.check({names::kChannelFetchCommand, "x", "x", kMerchant},
                                        program_services, greet);
    EXPECT_TRUE(fetch);
  }
}

TEST(AuthorizeTest, GlobalScopes) {
  const auto authorizer = program_authorizer(UrlStyle::HttpHost);
  // The result is a pointer because a group may have no global scope, and null says so.
  // notification has a granted command and still gives null, so a grant alone creates no scope.
  // The group is looked up under its plain name, and a core: prefix finds nothing.
  const GlobalScope* opener = authorizer.global_scope("opener");
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->allow.size(), 4u);
  EXPECT_TRUE(opener->deny.empty());
  EXPECT_EQ(authorizer.global_scope("notification"), nullptr);
  EXPECT_EQ(authorizer.global_scope("core:opener"), nullptr);
}

// Resolution on a hand-made table: denials first, contexts, web-view then window patterns.
class ResolveTest : public ::testing::Test {
 protected:
  // The scope id works as a label here: the resolve table reads it back to tell which entries
  // matched.
  static CommandEntry local(std::vector<std::string> windows, std::vector<std::string> webviews,
                            std::optional<std::uint64_t> scope = {}) {
    return {{ExecutionContext::Kind::Local, ""}, std::move(windows), std::move(webviews), scope};
  }
  // Remote entries get no web view patterns and no scope id, so they match by page pattern and
  // window and show up as an empty id.
  static CommandEntry remote(std::string pattern, std::vector<std::string> windows) {
    return {{ExecutionContext::Kind::Remote, std::move(pattern)}, std::move(windows), {}, {}};
  }
  static Authorizer make() {
    CapabilityTable table;
    // The three entries cover a plain window name, a window pattern beside a web view pattern, and
    // a remote page pattern. Their order matters, since the matches are expected back in the same
    // order.
    table.allowed["plugin:a|x"] = {local({"main"}, {}, 1), local({"win-*"}, {"pane-[0-9]"}, 2),
                                   remote("https://*.example.com/*", {"main"})};
    // The grant covers any window for local pages while the denial names only the window other.
    // The call from main is refused all the same, so a denial is matched by origin and its window
    // list does not narrow it.
    table.allowed["plugin:a|denied"] = {local({"*"}, {})};
    table.denied["plugin:a|denied"] = {local({"other"}, {})};
    // Both grants cover any window. The denial names a single host inside the wider pattern, so it
    // has to win over a grant that also matches bad.example.com.
    table.allowed["plugin:a|remote-denied"] = {local({"*"}, {}),
                                               remote("https://*.example.com/*", {"*"})};
    table.denied["plugin:a|remote-denied"] = {remote("https://bad.example.com/*", {"*"})};
    return Authorizer(std::move(table), app_origin_rules(UrlStyle::HttpHost));
  }
};

TEST_F(ResolveTest, Table) {
  const auto authorizer = make();
  // The origins are built by hand, so these cases test resolve() without the step that sorts a
  // page address into local or remote.
  const PageOrigin app{OriginKind::Local, "http://zunelo.localhost/"};
  const PageOrigin good{OriginKind::Remote, "https://good.example.com/page"};
  const PageOrigin bad{OriginKind::Remote, "https://bad.example.com/page"};
  const PageOrigin elsewhere{OriginKind::Remote, "https://evil.com/page"};
  struct Row {
    std::string command, window, webview;
    PageOrigin origin;
    // There are two levels of optional: the outer one empty means no access, while an empty inner
    // one is a matching entry that has no scope id. Scopes{std::nullopt} is therefore a success
    // with one entry.
    std::optional<std::vector<std::optional<std::uint64_t>>> scopes;  // nullopt: no access
  };
  using Scopes = std::vector<std::optional<std::uint64_t>>;
  // A match on either label is enough. Window main with web view pane-7 matches the first entry by
  // window and the second by web view, which gives 1 and 2. Window other with pane-x matches
  // neither, because x is outside [0-9]. From the good page win-1 is refused even with pane-1,
  // since the remote entry names only main. The good page gets nothing from plugin:a|denied
  // because its one grant is for local pages.
  const std::vector<Row> rows = {
      {"plugin:a|x", "main", "main", app, Scopes{1}},
      {"plugin:a|x", "win-1", "win-1", app, Scopes{2}},
      {"plugin:a|x", "win-1", "other", app, Scopes{2}},
      {"plugin:a|x", "other", "pane-7", app, Scopes{2}},
      {"plugin:a|x", "main", "pane-7", app, Scopes{1, 2}},
      {"plugin:a|x", "other", "pane-x", app, std::nullopt},
      {"plugin:a|x", "main", "main", good, Scopes{std::nullopt}},
      {"plugin:a|x", "win-1", "pane-1", good, std::nullopt},
      {"plugin:a|x", "main", "main", elsewhere, std::nullopt},
      {"plugin:a|missing", "main", "main", app, std::nullopt},
      // A local denial stops local pages, in whatever window it names or not.
      {"plugin:a|denied", "main", "main", app, std::nullopt},
      {"plugin:a|denied", "main", "main", good, std::nullopt},
      // A remote denial leaves local pages and other remote pages alone.
      {"plugin:a|remote-denied", "main", "main", app, Scopes{std::nullopt}},
      {"plugin:a|remote-denied", "main", "main", good, Scopes{std::nullopt}},
      {"plugin:a|remote-denied", "main", "main", bad, std::nullopt},
  };
  for (const auto& row : rows) {
    const auto entries = authorizer.resolve(row.command, row.window, row.webview, row.origin);
    SCOPED_TRACE(row.command + " " + row.window + "/" + row.webview + " " +
                 std::string(row.origin.url));
    // This has to be an ASSERT: after it, having entries guarantees that row.scopes holds a value,
    // so the dereference at the end of the loop is valid.
    ASSERT_EQ(entries.has_value(), row.scopes.has_value());
    if (!entries) continue;
    Scopes scopes;
    // The ids are collected in the order returned and compared as a list, so a changed order fails
    // as well as a missing entry.
    for (const auto& e : *entries) scopes.push_back(e.scope_id);
    EXPECT_EQ(scopes, *row.scopes);
  }
}

}  // namespace
}  // namespace zunelo::bridge
