/*
 * Checks the list of scripts that build_page_scripts makes from a PageScriptValues: their order,
 * the values filled in for their __FILL_ placeholders, and the errors when a script cannot be
 * filled. A test starts from sample_values, changes the fields it is about, and mostly goes
 * through built, which reports an error as a test failure. Expected texts come from the embedded
 * templates themselves, cut at a placeholder by around or filled by replaced. Tests find scripts
 * by fixed position: 0 is the bridge init, 1 the transport, 2 the metadata, 3 the core, then the
 * plugin scripts, then the page API scripts.
 */
#include "bridge/page/page_scripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bridge/names.hpp"
#include "bridge/page/js_text.hpp"
#include "embedded/page_scripts.hpp"

namespace zunelo::bridge {
namespace {

// The fields not set here keep their defaults. Among them global_page_api has to default to on,
// because ListIsInRunningOrder expects the three page API scripts without setting it.
PageScriptValues sample_values() {
  PageScriptValues v;
  v.invoke_key = "k3y.k3y.k3y.k3y.k3y!";
  v.window_label = "main";
  v.webview_label = "main";
  // Two plugin scripts and three page API scripts: the unequal counts let the size checks tell the
  // groups apart, 4 + 2 + 3 = 9 in full and 4 + 2 = 6 without the page API.
  v.plugin_scripts = {{"notification", "window.first = 1;"}, {"path", "window.second = 2;"}};
  v.global_page_api_scripts = {"window.apiOne = 1;", "window.apiTwo = 2;", "window.apiThree = 3;"};
  return v;
}

// Overlapping matches count too, since the search resumes one character after the last hit: "aa"
// is found twice in "aaa".
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// The text of `script` on both sides of `placeholder`, which occurs once.
std::pair<std::string, std::string> around(std::string_view script, std::string_view placeholder) {
  const auto at = script.find(placeholder);
  // Non-fatal checks, because gtest's ASSERT macros can only be used in functions that return
  // void.
  EXPECT_NE(at, std::string_view::npos) << placeholder;
  EXPECT_EQ(count(script, placeholder), 1u) << placeholder;
  return {std::string(script.substr(0, at)), std::string(script.substr(at + placeholder.size()))};
}

// The scripts for `v`, which must fill.
std::vector<std::string> built(const PageScriptValues& v) {
  auto scripts = build_page_scripts(v);
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // result that holds a value.
  EXPECT_TRUE(scripts) << scripts.error().message;
  // After a failure the caller still gets nine empty strings, so that tests which index up to
  // scripts[8] stay in range and fail on their comparisons instead of reading past the end.
  return scripts ? std::move(scripts).value() : std::vector<std::string>(9);
}

// `text` with every placeholder replaced by its value: what the host should make of a template.
std::string replaced(std::string_view text,
                     const std::vector<std::pair<std::string_view, std::string>>& values) {
  // The search goes on behind each inserted value, so a value that spells its own placeholder is
  // not replaced again. The pairs are applied one after the other, though: a value must not
  // contain the placeholder of a later pair.
  std::string out(text);
  for (const auto& [placeholder, value] : values) {
    for (auto at = out.find(placeholder); at != std::string::npos;
         at = out.find(placeholder, at + value.size())) {
      out.replace(at, placeholder.size(), value);
    }
  }
  return out;
}

TEST(PageScripts, ListIsInRunningOrder) {
  const auto scripts = built(sample_values());
  // Fatal, since the lines below index up to 8.
  ASSERT_EQ(scripts.size(), 4u + 2u + 3u);
  EXPECT_EQ(scripts[0], scripts::bridge_init_js);
  // The text up to the first placeholder is enough to recognise a template whose remainder depends
  // on the values. The core script at 3 has a test of its own below.
  EXPECT_TRUE(scripts[1].starts_with(around(scripts::transport_js, "__FILL_INVOKE_KEY__").first));
  EXPECT_TRUE(scripts[2].starts_with(around(scripts::metadata_js, "__FILL_WINDOW_LABEL__").first));
  // Plugin scripts are wrapped in a function of their own, which keeps their declarations out of
  // the global scope; page API scripts are listed exactly as given.
  EXPECT_EQ(scripts[4], "(function () { window.first = 1; })();");
  EXPECT_EQ(scripts[5], "(function () { window.second = 2; })();");
  EXPECT_EQ(scripts[6], "window.apiOne = 1;");
  EXPECT_EQ(scripts[7], "window.apiTwo = 2;");
  EXPECT_EQ(scripts[8], "window.apiThree = 3;");
}

TEST(PageScripts, CoreScriptIsOneFunctionWithItsPartsInOrder) {
  for (bool freeze : {false, true}) {
    auto v = sample_values();
    v.freeze_prototype = freeze;
    const std::string core = built(v)[3];
    SCOPED_TRACE(freeze);
    EXPECT_TRUE(core.starts_with("(function () {\n"));
    EXPECT_TRUE(core.ends_with("})();\n"));
    // The statement has to be there exactly when the flag is set: with freeze false a hit is as
    // much a failure as a miss with freeze true.
    const auto freeze_at = core.find("Object.freeze(Object.prototype);");
    EXPECT_EQ(freeze_at != std::string::npos, freeze);
    // Parts with placeholders are located by their text before the first one, since what follows
    // has been filled. The dispatcher and the event delivery are looked up whole, which also
    // proves that they go in unchanged.
    const auto pattern_at = core.find(around(scripts::core_pattern_js, "__FILL_PATTERN__").first);
    const auto ipc_at = core.find(scripts::core_dispatcher_js);
    const auto invoke_at =
        core.find(around(scripts::core_members_js, "__FILL_LOCAL_URL_STYLE__").first);
    const auto deliver_at = core.find(scripts::core_event_delivery_js);
    // npos is the largest value of its type, so a missing part could pass one of the less-than
    // checks below; presence is settled first.
    ASSERT_NE(pattern_at, std::string::npos);
    ASSERT_NE(ipc_at, std::string::npos);
    ASSERT_NE(invoke_at, std::string::npos);
    ASSERT_NE(deliver_at, std::string::npos);
    // Freezing comes before the other parts, so they already run with a frozen Object.prototype.
    if (freeze) {
      EXPECT_LT(freeze_at, pattern_at);
    }
    EXPECT_LT(pattern_at, ipc_at);
    EXPECT_LT(ipc_at, invoke_at);
    EXPECT_LT(invoke_at, deliver_at);
    // The pattern placeholder is filled with an object literal, not with a bare string.
    EXPECT_NE(core.find("{ pattern: \"brownfield\" }"), std::string::npos);
  }
}

TEST(PageScripts, GlobalPageApiScriptsOnlyWhenTurnedOn) {
  auto v = sample_values();
  v.global_page_api = false;
  const auto scripts = built(v);
  // 4 fixed scripts and 2 plugin scripts; the list then ends with the second plugin.
  ASSERT_EQ(scripts.size(), 6u);
  EXPECT_EQ(scripts.back(), "(function () { window.second = 2; })();");
}

TEST(PageScripts, ShippedScriptsLeaveNoPlaceholderUnfilled) {
  for (PagePlatform platform : {PagePlatform::Linux, PagePlatform::Windows}) {
    auto v = sample_values();
    v.platform = platform;
    // The embedded scripts take the place of the samples here, so a placeholder added to one of
    // them without a value for it makes this test fail.
    v.plugin_scripts = {{"path", std::string(path_page_script())},
                        {"event", std::string(event_page_script())},
                        {"window", std::string(window_page_script())}};
    v.global_page_api_scripts = {core_page_api_script(), menu_page_api_script(),
                                 tray_page_api_script(), opener_page_api_script()};
    for (const std::string& script : built(v)) {
      // Searching for the common prefix catches a placeholder of whatever name. The first 200
      // characters identify the script in the message.
      EXPECT_EQ(script.find("__FILL_"), std::string::npos) << script.substr(0, 200);
    }
  }
}

// Host values are inserted as string literals: whatever they hold, the script around them is
// the template's text, and the literal reads back as the value.
TEST(PageScripts, HostileValuesStayInsideTheirLiterals) {
  // Each value could end or break a carelessly written literal: quotes, a final backslash that
  // would escape the closing quote, line ends including U+2028 and U+2029, and markup. The
  // placeholder's own name checks that inserted text is not filled again. The last one needs its
  // length, 3 + 1 + 4 = 8, because a plain C string would stop at the zero byte.
  const std::vector<std::string> hostile = {
      "main",
      "a\"b",
      "a\\",
      "it's",
      "`${alert(1)}`",
      "line\nbreak\r",
      "\xe2\x80\xa8",  // U+2028
      "\xe2\x80\xa9",  // U+2029
      "</script><script>alert(1)</script>",
      "<!--",
      "\"});alert(1);//",
      "__FILL_INVOKE_KEY__",
      "\xc3\xa9\xf0\x9f\x98\x80",
      std::string("nul\0byte", 8),
  };
  for (const std::string& value : hostile) {
    SCOPED_TRACE(value);
    {
      auto v = sample_values();
      v.window_label = value;
      // The suffix makes the two labels differ, so a swap of them is noticed.
      v.webview_label = value + "2";
      const std::string metadata = built(v)[2];
      const auto [before_window, after_window] =
          around(scripts::metadata_js, "__FILL_WINDOW_LABEL__");
      // The second placeholder is looked for behind the first, so the template has to name the
      // window label before the web view label.
      const auto [between, after_webview] = around(after_window, "__FILL_WEBVIEW_LABEL__");
      // The whole script is compared: template text, literal, template text, literal, template
      // text, with nothing added or lost in between.
      EXPECT_EQ(metadata, before_window + js_string_literal(value) + between +
                              js_string_literal(value + "2") + after_webview);
      // The metadata script must not carry the invoke key.
      EXPECT_EQ(metadata.find(v.invoke_key), std::string::npos);
    }
    {
      auto v = sample_values();
      v.invoke_key = value;
      const auto scripts = built(v);
      const auto [before, after] = around(scripts::transport_js, "__FILL_INVOKE_KEY__");
      const std::string& transport = scripts[1];
      const std::string literal = js_string_literal(value);
      // The text behind the literal is left out of this comparison because the transport has a
      // platform placeholder as well, which PlatformValues covers.
      EXPECT_EQ(transport.substr(0, before.size()), before);
      EXPECT_EQ(transport.substr(before.size(), literal.size()), literal);
      EXPECT_EQ(count(transport, literal), 1u);
    }
  }
}

TEST(PageScripts, InvokeKeyGoesOnlyIntoTheTransport) {
  auto v = sample_values();
  v.invoke_key = "Zx8.key.only.here.00";
  // A label that spells the key's placeholder: if values were filled in by repeated passes over
  // the text, the key would end up in the metadata script.
  v.window_label = "__FILL_INVOKE_KEY__";
  v.plugin_scripts = {{"path", std::string(path_page_script())}};
  const auto scripts = built(v);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    // Both directions in one check: the key is found at index 1 and at no other.
    EXPECT_EQ(scripts[i].find(v.invoke_key) != std::string::npos, i == 1) << i;
  }
  // The label stays in the metadata as a quoted string, unfilled.
  EXPECT_NE(scripts[2].find("\"__FILL_INVOKE_KEY__\""), std::string::npos);
}

// A service's script gets the platform values it names and nothing else: one that names
// another value, or spells a placeholder wrong, is refused whole rather than shipped unfilled.
TEST(PageScripts, ScriptsThatCannotBeFilledAreRefusedByName) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> plugins;
    std::vector<std::string_view> page_api;
    bool global_page_api;
    std::string error;  // empty: fills
  };
  // The error names the service that fails, not the first in the list: "path" fills and "labels"
  // is reported. The byte offset counts from the start of the service's own text, before it is
  // wrapped: "window.p = " is 11 characters long, so the malformed name starts at byte 11. Page
  // API scripts have no name and are numbered from 1.
  const std::vector<Case> cases = {
      {{{"sneaky", "window.k = __FILL_INVOKE_KEY__;"}},
       {},
       true,
       "page script of service sneaky: no value for placeholder __FILL_INVOKE_KEY__"},
      {{{"path", "window.p = __FILL_PATH_SEP__;"}, {"labels", "window.l = __FILL_WINDOW_LABEL__;"}},
       {},
       true,
       "page script of service labels: no value for placeholder __FILL_WINDOW_LABEL__"},
      {{{"typo", "window.p = __FILL_path_sep__;"}},
       {},
       true,
       "page script of service typo: malformed placeholder at byte 11"},
      {{},
       {"window.a = 1;", "window.k2 = __FILL_INVOKE_KEY__;"},
       true,
       "page API script 2: no value for placeholder __FILL_INVOKE_KEY__"},
      // Page API scripts that are not injected are not filled either.
      {{}, {"window.k2 = __FILL_INVOKE_KEY__;"}, false, ""},
      {{{"both", "[__FILL_PLATFORM_NAME__, __FILL_PATH_DELIMITER__, __FILL_PATH_SEP__]"}},
       {"__FILL_PLATFORM_NAME__"},
       true,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto v = sample_values();
    v.plugin_scripts = c.plugins;
    v.global_page_api_scripts = c.page_api;
    v.global_page_api = c.global_page_api;
    auto scripts = build_page_scripts(v);
    if (c.error.empty()) {
      ASSERT_TRUE(scripts) << scripts.error().message;
      for (const std::string& script : *scripts)
        EXPECT_EQ(script.find("__FILL_"), std::string::npos);
    } else {
      // Fatal, because error() may only be read from a failed result.
      ASSERT_FALSE(scripts);
      EXPECT_EQ(scripts.error().message, c.error);
    }
  }
}

TEST(PageScripts, PlatformValues) {
  struct Case {
    PagePlatform platform;
    std::string name;
    // These are the literals as they stand in the script, so the Windows separator is a quoted
    // pair of backslashes, which JavaScript reads as one.
    std::string sep_literal;
    std::string delimiter_literal;
  };
  const std::vector<Case> cases = {
      {PagePlatform::Linux, "\"linux\"", R"("/")", R"(":")"},
      {PagePlatform::Windows, "\"windows\"", R"("\\")", R"(";")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = sample_values();
    v.platform = c.platform;
    v.plugin_scripts = {{"path", std::string(path_page_script())},
                        {"window", std::string(window_page_script())}};
    const auto scripts = built(v);
    // Compared whole, so a stray change elsewhere in the transport would show as well.
    EXPECT_EQ(scripts[1], replaced(scripts::transport_js,
                                   {{"__FILL_INVOKE_KEY__", js_string_literal(v.invoke_key)},
                                    {"__FILL_PLATFORM_NAME__", c.name}}));
    // The plugins start at 4, in the order given above: the path script, then the window script.
    EXPECT_EQ(scripts[4],
              "(function () { " +
                  replaced(path_page_script(), {{"__FILL_PATH_SEP__", c.sep_literal},
                                                {"__FILL_PATH_DELIMITER__", c.delimiter_literal}}) +
                  " })();");
    EXPECT_EQ(scripts[5], "(function () { " +
                              replaced(window_page_script(), {{"__FILL_PLATFORM_NAME__", c.name}}) +
                              " })();");
  }
}

TEST(PageScripts, LocalUrlStyleAndScheme) {
  struct Case {
    UrlStyle style;
    bool https;
    std::string style_literal;
    std::string scheme_literal;
  };
  // The style picks the first literal and https_endpoints the second, independently: both HttpHost
  // rows give "subdomain" and differ in the scheme alone.
  const std::vector<Case> cases = {
      {UrlStyle::CustomScheme, false, "\"scheme\"", "\"http\""},
      {UrlStyle::HttpHost, false, "\"subdomain\"", "\"http\""},
      {UrlStyle::HttpHost, true, "\"subdomain\"", "\"https\""},
  };
  for (const Case& c : cases) {
    auto v = sample_values();
    v.url_style = c.style;
    v.https_endpoints = c.https;
    const std::string core = built(v)[3];
    // The members part, with both placeholders filled, has to occur in the core script as one
    // unbroken piece.
    EXPECT_NE(core.find(replaced(scripts::core_members_js,
                                 {{"__FILL_LOCAL_URL_STYLE__", c.style_literal},
                                  {"__FILL_ENDPOINT_SCHEME__", c.scheme_literal}})),
              std::string::npos);
  }
}

// The scripts spell the page-visible names themselves; they must agree with the host's.
TEST(PageScripts, ScriptsSpellTheSharedNames) {
  // The page API's table of app commands, as the embedded (minified) text spells the entry.
  const std::string shell_version =
      std::string("getShellVersion:\"") + names::kShellVersionCommand + "\"";
  // With its quotes, so that the word inside a longer name or a comment does not count.
  const std::string pattern = std::string("\"") + names::kPattern + "\"";
  struct Case {
    std::string_view script;
    std::vector<std::string_view> names;
  };
  const std::vector<Case> cases = {
      {scripts::bridge_init_js, {names::kBridge, names::kHostedFlag}},
      {scripts::transport_js,
       {names::kBridge, names::kInvokeKeyHeader, names::kCallbackHeader, names::kErrorHeader,
        names::kResponseHeader, names::kInvokeKeyField, names::kChannelFetchCommand,
        names::kSerializeMethod}},
      {scripts::core_members_js, {names::kBridge}},
      {scripts::core_dispatcher_js, {names::kBridge, kPatternMember, pattern}},
      {scripts::core_pattern_js, {names::kBridge, kPatternMember}},
      {scripts::core_event_delivery_js,
       {names::kBridge, names::kDeliveryFunction, names::kListenerRegistry}},
      {scripts::plugin_event_js,
       {names::kBridge, names::kEventInternals, names::kListenerRegistry}},
      {scripts::plugin_window_js, {names::kBridge, names::kDragRegionAttribute}},
      {scripts::page_api_js,
       {names::kBridge, names::kPageApi, names::kHostedFlag, names::kWindowEventPrefix,
        names::kSerializeMethod, names::kEventInternals, shell_version}},
      {scripts::page_api_menu_js, {names::kPageApi}},
      {scripts::page_api_tray_js, {names::kPageApi}},
      {scripts::opener_api_js, {names::kBridge, names::kPageApi}},
  };
  for (const Case& c : cases) {
    for (std::string_view name : c.names) {
      // Looks for the name anywhere in the script, case included. A name changed on one side alone
      // fails here.
      EXPECT_NE(c.script.find(name), std::string_view::npos)
          << name << " in " << c.script.substr(0, 80);
    }
  }
}

}  // namespace
}  // namespace zunelo::bridge
