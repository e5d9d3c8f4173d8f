// Every command the page scripts call is a command of its group's manifest, unless it is
// listed below as knowingly absent. A name missing from the manifests is refused by the ACL
// on every call, which no other unit test would notice. Read from the scripts as written: the
// tables are found by the names of their constants, which the embedded copies no longer carry.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/acl/manifests.hpp"
#include "bridge/names.hpp"
#include "embedded/readable_page_scripts.hpp"

namespace zunelo::bridge {
namespace {

using ::testing::IsSupersetOf;

const std::vector<std::pair<std::string_view, std::string_view>> kScripts = {
    {"bridge_init.js", readable::bridge_init_js},
    {"core_dispatcher.js", readable::core_dispatcher_js},
    {"core_event_delivery.js", readable::core_event_delivery_js},
    {"core_members.js", readable::core_members_js},
    {"core_pattern.js", readable::core_pattern_js},
    {"metadata.js", readable::metadata_js},
    {"opener_api.js", readable::opener_api_js},
    {"page_api.js", readable::page_api_js},
    {"page_api_menu.js", readable::page_api_menu_js},
    {"page_api_tray.js", readable::page_api_tray_js},
    {"plugin_event.js", readable::plugin_event_js},
    {"plugin_path.js", readable::plugin_path_js},
    {"plugin_window.js", readable::plugin_window_js},
    {"transport.js", readable::transport_js},
    {"notification_api.js", readable::notification_api_js},
    {"notification_shim.js", readable::notification_shim_js},
};

// "*" stands for a group the page passes in (`plugin:${plugin}|...`).
const std::set<std::string> kKnowinglyAbsent = {
    // The channel fetch: how every page collects large results; the ACL never holds it.
    names::kChannelFetchCommand,
    // The answer to a close the host asked about: its handler, not the table, decides.
    names::kCloseAllowCommand,
    // notification.channels() sends the camel-case name, which no group has (the notification
    // group has list_channels): the host refuses the call, and pages see that refusal.
    "plugin:notification|listChannels",
    // Unregistering a plugin listener: no group implements it, the host refuses the call.
    "plugin:notification|remove_listener",
    "plugin:*|remove_listener",
    // core.requestPermissions(plugin): no group implements it, the host refuses the call.
    "plugin:*|request_permissions",
};

// The forwarders' own template: the names it forms come from the tables read below.
constexpr std::string_view kTableTemplate = "plugin:*|*";

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// A group or command at `at`: a name, or a template placeholder ("${plugin}") read as "*".
std::string read_part(std::string_view text, std::size_t& at) {
  if (text.substr(at).starts_with("${")) {
    const auto end = text.find('}', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    return "*";
  }
  const auto start = at;
  while (at < text.size() && is_name_char(text[at])) ++at;
  return std::string(text.substr(start, at - start));
}

// Full names spelled in the text, literally or as a template. Fails on any other form.
std::vector<std::string> spelled_names(std::string_view script, std::string_view text) {
  std::vector<std::string> out;
  constexpr std::string_view kPrefix = "plugin:";
  for (auto at = text.find(kPrefix); at != std::string_view::npos;
       at = text.find(kPrefix, at + 1)) {
    std::size_t pos = at + kPrefix.size();
    if (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
      continue;  // an object member named plugin, not a command name
    }
    const std::string group = read_part(text, pos);
    const bool bar = pos < text.size() && text[pos] == '|';
    const std::string command = bar ? read_part(text, ++pos) : "";
    if (group.empty() || command.empty() || (command == "*" && group != "*")) {
      ADD_FAILURE() << script << ": a command name this test cannot read: " << text.substr(at, 40);
      continue;
    }
    out.push_back("plugin:" + group + "|" + command);
  }
  return out;
}

// Position after the string, template or comment starting at `at`, or `at` itself.
std::size_t skip_quoted(std::string_view text, std::size_t at) {
  const char c = text[at];
  if (c == '"' || c == '\'' || c == '`') {
    for (auto i = at + 1; i < text.size(); ++i) {
      if (text[i] == '\\') {
        ++i;
      } else if (text[i] == c) {
        return i + 1;
      }
    }
    return text.size();
  }
  if (text.substr(at).starts_with("//")) {
    const auto end = text.find('\n', at);
    return end == std::string_view::npos ? text.size() : end;
  }
  if (text.substr(at).starts_with("/*")) {
    const auto end = text.find("*/", at);
    return end == std::string_view::npos ? text.size() : end + 2;
  }
  return at;
}

// The top-level "key: value" entries of the object literal opening at `open`.
std::vector<std::string_view> literal_entries(std::string_view text, std::size_t open) {
  std::vector<std::string_view> entries;
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open; i < text.size();) {
    if (const auto after = skip_quoted(text, i); after != i) {
      i = after;
      continue;
    }
    const char c = text[i];
    if (c == '{' || c == '(' || c == '[') ++depth;
    if (c == '}' || c == ')' || c == ']') --depth;
    if ((c == ',' && depth == 1) || depth == 0) {
      entries.push_back(text.substr(start, i - start));
      start = i + 1;
    }
    ++i;
    if (depth == 0) break;
  }
  return entries;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// The commands of the page API's forwarding tables: each forwarders("group", table, ...)
// call, with the table written in place or as a `const NAME = {...}` of the script. Entries
// are "command" or ["command", ...]; others (functions, constants) are not commands.
std::vector<std::string> table_names(std::string_view text) {
  std::vector<std::string> out;
  constexpr std::string_view kCall = "forwarders(";
  for (auto at = text.find(kCall); at != std::string_view::npos; at = text.find(kCall, at + 1)) {
    if (text.substr(0, at).ends_with("function ")) continue;
    std::size_t pos = at + kCall.size();
    while (std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (text[pos] != '"') {
      ADD_FAILURE() << "forwarders() with a group that is not written out: " << text.substr(at, 40);
      continue;
    }
    const auto group_end = text.find('"', pos + 1);
    const std::string group(text.substr(pos + 1, group_end - pos - 1));
    pos = group_end + 1;
    while (text[pos] == ',' || std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    std::size_t open = pos;
    if (text[pos] != '{') {
      const std::string table = read_part(text, pos);
      const auto defined = text.find("const " + table + " = {");
      if (defined == std::string_view::npos) {
        ADD_FAILURE() << "no table " << table << " for group " << group;
        continue;
      }
      open = text.find('{', defined);
    }
    for (std::string_view entry : literal_entries(text, open)) {
      entry = trim(entry);
      const auto colon = entry.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = trim(entry.substr(colon + 1));
      if (value.starts_with('[')) value = trim(value.substr(1));
      if (!value.starts_with('"')) continue;
      const auto end = value.find('"', 1);
      out.push_back("plugin:" + group + "|" + std::string(value.substr(1, end - 1)));
    }
  }
  return out;
}

// Group name ("window") -> the commands its manifest ("core:window") allows or denies.
std::map<std::string, std::set<std::string>, std::less<>> manifest_commands() {
  std::map<std::string, std::set<std::string>, std::less<>> out;
  for (const auto& manifest : permission_manifests()) {
    std::string_view group = manifest.key;
    if (group.starts_with("core:")) group.remove_prefix(5);
    auto& commands = out[std::string(group)];
    for (const auto& [id, permission] : manifest.permissions) {
      commands.insert(permission.allow.begin(), permission.allow.end());
      commands.insert(permission.deny.begin(), permission.deny.end());
    }
  }
  return out;
}

TEST(ScriptCommandsTest, EveryCalledCommandIsInItsManifest) {
  std::map<std::string, std::set<std::string>> called;  // full name -> scripts
  std::size_t templates = 0;
  for (const auto& [script, text] : kScripts) {
    for (const auto& name : spelled_names(script, text)) {
      if (name == kTableTemplate) {
        ++templates;
        EXPECT_EQ(script, "page_api.js") << "names formed from tables this test does not read";
        continue;
      }
      called[name].insert(std::string(script));
    }
  }
  EXPECT_EQ(templates, 1u);
  for (const auto& [script, text] : kScripts) {
    for (const auto& name : table_names(text)) called[name].insert(std::string(script));
  }

  // Each way of spelling a name was read: literal, template, table entry of both forms, in
  // page_api.js and in the sections beside it.
  std::set<std::string> names;
  for (const auto& [name, _] : called) names.insert(name);
  EXPECT_THAT(names, IsSupersetOf({"plugin:window|start_dragging", "plugin:*|register_listener",
                                   "plugin:window|title", "plugin:path|basename",
                                   "plugin:app|shell_version", "plugin:tray|set_tooltip",
                                   "plugin:menu|is_checked", "plugin:menu|set_text"}));

  const auto manifests = manifest_commands();
  auto granted = [&](const std::string& name) {
    const auto bar = name.find('|');
    const std::string group = name.substr(7, bar - 7);
    const std::string command = name.substr(bar + 1);
    for (const auto& [g, commands] : manifests) {
      if ((group == "*" || group == g) && commands.contains(command)) return true;
    }
    return false;
  };
  for (const auto& [name, in_scripts] : called) {
    if (kKnowinglyAbsent.contains(name)) {
      EXPECT_FALSE(granted(name)) << name << " is in a manifest; drop it from the absent list";
    } else {
      EXPECT_TRUE(granted(name)) << name << " (called in " << *in_scripts.begin()
                                 << ") is no command of its group's manifest";
    }
  }
  for (const auto& name : kKnowinglyAbsent) {
    EXPECT_TRUE(called.contains(name)) << name << " is no longer called; drop it from the list";
  }
}

}  // namespace
}  // namespace zunelo::bridge
