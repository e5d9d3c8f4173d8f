/*
 * Decodes small JSON texts into WindowEntry values and compares each outcome with a hand-built
 * entry or with the exact error text. In the table of accepted fields, a row's setter is applied
 * to a default-constructed entry and the whole entries are compared, so a key that spills into
 * another field fails just as a dropped one does. The table of refusals compares the complete
 * message, which ends with the path of the key at fault. Both loops put the row's JSON in a
 * SCOPED_TRACE, which is what tells a failing row from its neighbours.
 */
#include "app/window_entry_json.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>

#include "support/window_entry_printer.hpp"

namespace zunelo::app {
namespace {

// A syntax error makes boost::json::parse throw before the decoder is reached, so it would surface
// as an exception and not as an error Result. The texts passed in must therefore be well-formed
// JSON, even where a refusal is expected.
Result<WindowEntry> read(std::string_view json) {
  return window_entry_from_json(boost::json::parse(json));
}

TEST(WindowEntryJsonTest, EmptyObjectGivesTheDefaults) {
  auto entry = read("{}");
  ASSERT_TRUE(entry) << entry.error().message;
  // Both sides of this comparison come from the same default initialisers and would change
  // together, so it can't notice a changed default. The literal values checked after it pin the
  // defaults themselves.
  EXPECT_EQ(*entry, WindowEntry{});
  EXPECT_EQ(entry->label, "main");
  EXPECT_EQ(entry->url, (WindowUrl{WindowUrl::Kind::App, "index.html"}));
  EXPECT_EQ(entry->width, 800.0);
  EXPECT_EQ(entry->height, 600.0);
  EXPECT_EQ(entry->title, kPlaceholderTitle);
}

// Null counts as absent just for fields that may be left unset, such as x, theme and devtools. For
// height and resizable a null is a type error, as the rows of WronglyTypedFieldsNameTheKey show.
TEST(WindowEntryJsonTest, UnknownKeysAndNullOptionalsAreIgnored) {
  auto entry =
      read(R"({"label":"other","someFutureKey":[1,2],"x":null,"theme":null,"devtools":null})");
  ASSERT_TRUE(entry) << entry.error().message;
  WindowEntry expected;
  expected.label = "other";
  EXPECT_EQ(*entry, expected);
}

// Pairs a JSON text with the change it should make to a default entry. The signature of set fixes
// the argument type, which is why the rows can use lambdas taking auto&.
struct FieldCase {
  const char* json;
  std::function<void(WindowEntry&)> set;
};

TEST(WindowEntryJsonTest, ReadsEachKindOfField) {
  using K = WindowUrl::Kind;
  const FieldCase cases[] = {
      {R"({"url":"https://example.com/a?b#c"})",
       [](auto& e) {
         // Text with a scheme becomes External whether or not two slashes follow it, so mailto:
         // and about:blank belong here too. Text without a scheme becomes App and is kept as
         // written: the leading slash, the .. and the space in the later rows are neither resolved
         // nor escaped.
         e.url = {K::External, "https://example.com/a?b#c"};
       }},
      {R"({"url":"mailto:orders@example.com"})",
       [](auto& e) {
         e.url = {K::External, "mailto:orders@example.com"};
       }},
      {R"({"url":"about:blank"})",
       [](auto& e) {
         e.url = {K::External, "about:blank"};
       }},
      {R"({"url":"pages/settings.html"})",
       [](auto& e) {
         e.url = {K::App, "pages/settings.html"};
       }},
      {R"({"url":"/absolute/path"})",
       [](auto& e) {
         e.url = {K::App, "/absolute/path"};
       }},
      {R"({"url":"../x y.html"})",
       [](auto& e) {
         e.url = {K::App, "../x y.html"};
       }},
      {R"({"url":""})",
       [](auto& e) {
         e.url = {K::App, ""};
       }},
      {R"({"width":1024,"height":768.5})",
       [](auto& e) {
         // Boost.JSON stores 1024 as an integer and 768.5 as a double, so a floating-point field
         // has to accept both kinds of number.
         e.width = 1024;
         e.height = 768.5;
       }},
      {R"({"x":-10,"y":20.25})",
       [](auto& e) {
         // A negative position is valid, unlike a negative preventOverflow margin, which is
         // refused.
         e.x = -10;
         e.y = 20.25;
       }},
      {R"({"minWidth":444,"minHeight":768,"maxWidth":2000,"maxHeight":1500})",
       [](auto& e) {
         e.min_width = 444;
         e.min_height = 768;
         e.max_width = 2000;
         e.max_height = 1500;
       }},
      {R"({"title":"T\u00edtulo \"quoted\"","center":true,"maximizable":false})",
       [](auto& e) {
         e.title = "T\xc3\xadtulo \"quoted\"";
         e.center = true;
         e.maximizable = false;
       }},
      {R"({"create":false,"visible":false,"focus":false,"decorations":false,"shadow":false})",
       [](auto& e) {
         // A flag row proves something only while its value differs from the field's default; if
         // they were equal, a decoder that ignored the key would pass too. After changing a
         // default, check the value used for it here.
         e.create = false;
         e.visible = false;
         e.focus = false;
         e.decorations = false;
         e.shadow = false;
       }},
      {R"({"alwaysOnTop":true,"skipTaskbar":true,"contentProtected":true,"incognito":true})",
       [](auto& e) {
         e.always_on_top = true;
         e.skip_taskbar = true;
         e.content_protected = true;
         e.incognito = true;
       }},
      {R"({"userAgent":"UA/1","windowClassname":"cls","parent":"main","proxyUrl":"http://p:1"})",
       [](auto& e) {
         e.user_agent = "UA/1";
         e.window_classname = "cls";
         e.parent = "main";
         e.proxy_url = "http://p:1";
       }},
      {R"({"additionalBrowserArgs":"--a --b","tabbingIdentifier":"t"})",
       [](auto& e) {
         e.additional_browser_args = "--a --b";
         e.tabbing_identifier = "t";
       }},
      {R"({"devtools":false,"zoomHotkeysEnabled":true,"useHttpsScheme":true,"javascriptDisabled":true})",
       [](auto& e) {
         e.devtools = false;
         e.zoom_hotkeys_enabled = true;
         e.use_https_scheme = true;
         e.javascript_disabled = true;
       }},
      {R"({"theme":"dark"})", [](auto& e) { e.theme = Theme::Dark; }},
      {R"({"theme":"light"})", [](auto& e) { e.theme = Theme::Light; }},
      {R"({"titleBarStyle":"overlay"})",
       [](auto& e) { e.title_bar_style = TitleBarStyle::Overlay; }},
      {R"({"titleBarStyle":"transparent"})",
       [](auto& e) { e.title_bar_style = TitleBarStyle::Transparent; }},
      {R"({"preventOverflow":true})", [](auto& e) { e.prevent_overflow = PreventOverflow{true}; }},
      {R"({"preventOverflow":false})",
       [](auto& e) { e.prevent_overflow = PreventOverflow{false}; }},
      {R"({"preventOverflow":{"width":10,"height":4294967295}})",
       [](auto& e) {
         // 4294967295 is 2^32 - 1, the largest u32, and must survive unchanged. One more is
         // refused in the error table, so the two rows fix the bound from both sides.
         e.prevent_overflow = PreventOverflow{Margin{10, 4294967295u}};
       }},
      {R"({"backgroundColor":[1,2,3,4]})",
       [](auto& e) {
         e.background_color = Color{1, 2, 3, 4};
       }},
      {R"({"backgroundColor":[255,0,16]})",
       [](auto& e) {
         // With three components the alpha is filled in as 255.
         e.background_color = Color{255, 0, 16, 255};
       }},
      {R"({"backgroundColor":"#ff8000"})",
       [](auto& e) {
         // Pairs of hex digits give the components: ff is 255, 80 is 8 * 16 = 128 and 00 is 0. Six
         // digits leave the alpha at 255.
         e.background_color = Color{255, 128, 0, 255};
       }},
      {R"({"backgroundColor":"#FF80007f"})",
       [](auto& e) {
         // Digits of either case are read, and a fourth pair is the alpha: 7f is 7 * 16 + 15 =
         // 127.
         e.background_color = Color{255, 128, 0, 127};
       }},
      {R"({"backgroundThrottling":"disabled"})",
       [](auto& e) { e.background_throttling = BackgroundThrottling::Disabled; }},
      {R"({"backgroundThrottling":"suspend"})",
       [](auto& e) { e.background_throttling = BackgroundThrottling::Suspend; }},
      {R"({"backgroundThrottling":"throttle"})",
       [](auto& e) { e.background_throttling = BackgroundThrottling::Throttle; }},
      {R"({"trafficLightPosition":{"x":12,"y":14.5}})",
       [](auto& e) {
         e.traffic_light_position = LogicalPosition{12, 14.5};
       }},
      {R"({"windowEffects":{"effects":["mica","blur"],"state":"active","radius":8,"color":"#00000080"}})",
       [](auto& e) {
         // Effect names stay plain strings in the order given. Of the four keys just effects is
         // required: the next row leaves out the others and equals a default WindowEffects, while
         // an empty object is refused in the error table.
         e.window_effects = WindowEffects{{"mica", "blur"}, "active", 8.0, Color{0, 0, 0, 128}};
       }},
      {R"({"windowEffects":{"effects":[]}})", [](auto& e) { e.window_effects = WindowEffects{}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto entry = read(c.json);
    // The ASSERT leaves the test function on a refusal, so the dereference below can't touch a
    // Result that holds an error. Rows after a refused one are then not run.
    ASSERT_TRUE(entry) << entry.error().message;
    WindowEntry expected;
    c.set(expected);
    EXPECT_EQ(*entry, expected);
  }
}

// The error is the full message, compared for equality, so any change of wording in the decoder
// means changing the rows.
struct ErrorCase {
  const char* json;
  const char* error;
};

// The opening words depend on what went wrong. A JSON kind the field doesn't take is an invalid
// type; a fitting kind with unusable content, such as -1 for a u32 or a color array of two items,
// is an invalid value. Enum texts outside the list are unknown variants, and matching is
// case-sensitive, so Dark is refused where dark is read.
TEST(WindowEntryJsonTest, WronglyTypedFieldsNameTheKey) {
  // Errors inside a nested value extend the key with a dot or an index, as in
  // preventOverflow.width, backgroundColor[2] and windowEffects.effects[0]. A missing member is
  // reported against the object that lacks it, because there is no value of its own to point at.
  const ErrorCase cases[] = {
      {R"({"width":"x"})", "invalid type: string \"x\", expected f64 for key `width`"},
      {R"({"height":null})", "invalid type: null, expected f64 for key `height`"},
      {R"({"minWidth":true})", "invalid type: boolean `true`, expected f64 for key `minWidth`"},
      {R"({"x":[1]})", "invalid type: sequence, expected f64 for key `x`"},
      {R"({"label":5})", "invalid type: integer `5`, expected a string for key `label`"},
      {R"({"title":{"a":1}})", "invalid type: map, expected a string for key `title`"},
      {R"({"url":1.5})", "invalid type: floating point `1.5`, expected a string for key `url`"},
      {R"({"center":"yes"})", "invalid type: string \"yes\", expected a boolean for key `center`"},
      {R"({"devtools":0})", "invalid type: integer `0`, expected a boolean for key `devtools`"},
      {R"({"resizable":null})", "invalid type: null, expected a boolean for key `resizable`"},
      {R"({"theme":"Dark"})",
       "unknown variant \"Dark\", expected one of `light`, `dark` for key `theme`"},
      {R"({"theme":1})",
       "invalid type: integer `1`, expected one of `light`, `dark` for key `theme`"},
      {R"({"titleBarStyle":"hidden"})",
       "unknown variant \"hidden\", expected one of `visible`, `transparent`, `overlay` for key "
       "`titleBarStyle`"},
      {R"({"backgroundThrottling":""})",
       "unknown variant \"\", expected one of `disabled`, `suspend`, `throttle` for key "
       "`backgroundThrottling`"},
      {R"({"preventOverflow":"yes"})",
       "invalid type: string \"yes\", expected a boolean or a margin {width, height} for key "
       "`preventOverflow`"},
      {R"({"preventOverflow":{"width":1}})", "missing field `height` for key `preventOverflow`"},
      {R"({"preventOverflow":{"width":-1,"height":1}})",
       "invalid value: integer `-1`, expected u32 for key `preventOverflow.width`"},
      {R"({"preventOverflow":{"width":1,"height":4294967296}})",
       "invalid value: integer `4294967296`, expected u32 for key `preventOverflow.height`"},
      {R"({"preventOverflow":{"width":1.5,"height":1}})",
       "invalid type: floating point `1.5`, expected u32 for key `preventOverflow.width`"},
      {R"({"backgroundColor":[1,2,256,0]})",
       "invalid value: integer `256`, expected u8 for key `backgroundColor[2]`"},
      {R"({"backgroundColor":[1,2]})",
       "invalid value: sequence, expected a color as [r, g, b, a] or \"#rrggbb[aa]\" for key "
       "`backgroundColor`"},
      {R"({"backgroundColor":"#12345"})",
       "invalid value: string \"#12345\", expected a color as [r, g, b, a] or \"#rrggbb[aa]\" for "
       "key `backgroundColor`"},
      {R"({"backgroundColor":"#gg0000"})",
       "invalid value: string \"#gg0000\", expected a color as [r, g, b, a] or \"#rrggbb[aa]\" for "
       "key `backgroundColor`"},
      {R"({"backgroundColor":"red"})",
       "invalid value: string \"red\", expected a color as [r, g, b, a] or \"#rrggbb[aa]\" for key "
       "`backgroundColor`"},
      {R"({"trafficLightPosition":{"x":1}})", "missing field `y` for key `trafficLightPosition`"},
      {R"({"windowEffects":{"effects":[1]}})",
       "invalid type: integer `1`, expected a string for key `windowEffects.effects[0]`"},
      {R"({"windowEffects":{}})", "missing field `effects` for key `windowEffects`"},
      // Text from outside comes back escaped, so it cannot forge the rest of the message.
      {R"({"width":"a\"b\n`c`"})",
       "invalid type: string \"a\\\"b\\n`c`\", expected f64 for key `width`"},
      {R"({"theme":"<script>alert(1)</script>"})",
       "unknown variant \"<script>alert(1)</script>\", expected one of `light`, `dark` for key "
       "`theme`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto entry = read(c.json);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error().message, c.error);
  }
}

TEST(WindowEntryJsonTest, FirstBadFieldInDeclarationOrderIsReported) {
  auto entry = read(R"({"height":"h","width":"w"})");
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().message, "invalid type: string \"w\", expected f64 for key `width`");
}

// These texts all parse as JSON, so the refusal has to come from the decoder. The message is left
// open here.
TEST(WindowEntryJsonTest, NonObjectIsRefused) {
  for (const char* json : {"[]", "null", "\"main\"", "3"}) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(read(json));
  }
}

}  // namespace
}  // namespace zunelo::app
