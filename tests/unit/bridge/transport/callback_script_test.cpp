#include "bridge/transport/callback_script.hpp"

#include <gtest/gtest.h>

namespace zunelo::bridge {
namespace {

// A JSON array text of exactly `size` bytes.
std::string array_of_size(std::size_t size) {
  return "[" + std::string(size - 2, '1') + "]";
}

TEST(CallbackScriptTest, SmallOrScalarValuesAreLiterals) {
  const std::string string_10241 = "\"" + std::string(10239, 'a') + "\"";
  struct Case {
    std::string json;
    std::string script;
  };
  const Case cases[] = {
      {"null", "window.__ZUNELO_BRIDGE__.runCallback(7, null)"},
      {array_of_size(10240),
       "window.__ZUNELO_BRIDGE__.runCallback(7, " + array_of_size(10240) + ")"},
      // Above the threshold but not an object or array: still a literal.
      {string_10241, "window.__ZUNELO_BRIDGE__.runCallback(7, " + string_10241 + ")"},
      // Evaluated as script, never inside HTML: markup and line separators stay as they are.
      {"\"</script>\u2028\u2029'\\\\\"",
       "window.__ZUNELO_BRIDGE__.runCallback(7, \"</script>\u2028\u2029'\\\\\")"},
      {"{\"a\":\"</script><script>\"}",
       "window.__ZUNELO_BRIDGE__.runCallback(7, {\"a\":\"</script><script>\"})"},
  };
  for (const auto& c : cases) {
    auto script = callback_script(7, c.json);
    ASSERT_TRUE(script);
    EXPECT_EQ(*script, c.script) << c.json.substr(0, 40);
  }
}

TEST(CallbackScriptTest, LargeObjectsAndArraysGoThroughJsonParse) {
  const std::string array_10241 = array_of_size(10241);
  auto script = callback_script(4294967295u, array_10241);
  ASSERT_TRUE(script);
  EXPECT_EQ(*script,
            "window.__ZUNELO_BRIDGE__.runCallback(4294967295, JSON.parse('" + array_10241 + "'))");

  const std::string padding(10300, ' ');
  const std::string hostile =
      "{\"k\":\"it's \\\"q\\\" \\\\ </script> \u2028\u2029\"," + padding + "\"z\":0}";
  auto escaped = callback_script(1, hostile);
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped,
            "window.__ZUNELO_BRIDGE__.runCallback(1, JSON.parse('{\"k\":\"it\\'s \\\\\"q\\\\\" "
            "\\\\\\\\ </script> \u2028\u2029\"," +
                padding + "\"z\":0}'))");
}

TEST(CallbackScriptTest, SingleQuotedEscaping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"'", "\\'"},
      {"\\", "\\\\"},
      {"\\'", "\\\\\\'"},
      {"\"", "\""},
      {"\u2028\u2029", "\u2028\u2029"},
      {"</script>", "</script>"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xFF\xFE", "\xFF\xFE"},
      // Raw line breaks are JSON whitespace but would end a script string literal.
      {"[\n1,\r\n2]", "[\\n1,\\r\\n2]"},
  };
  for (const auto& c : cases) EXPECT_EQ(detail::escape_single_quoted(c.in), c.out) << c.in;
}

TEST(CallbackScriptTest, LiteralLimitFallsBackToTheValue) {
  const std::string array = array_of_size(10241);
  const std::size_t wrapped = std::string("JSON.parse('')").size() + array.size();
  EXPECT_EQ(detail::callback_value(array, wrapped), "JSON.parse('" + array + "')");
  EXPECT_EQ(detail::callback_value(array, wrapped - 1), array);
  // Escapes count towards the limit.
  const std::string quotes = "['" + std::string(10240, '\'') + "]";
  const std::size_t quoted = std::string("JSON.parse('')").size() + quotes.size() + 10241;
  EXPECT_EQ(detail::callback_value(quotes, quoted).size(), quoted);
  EXPECT_EQ(detail::callback_value(quotes, quoted - 1), quotes);
}

TEST(CallbackScriptTest, EmptyJsonCannotBeFormed) {
  EXPECT_FALSE(callback_script(1, ""));
}

TEST(CallbackScriptTest, ByteArrays) {
  EXPECT_EQ(byte_array_json(""), "[]");
  EXPECT_EQ(byte_array_json(std::string("\0\x7F\x80\xFF'\"", 6)), "[0,127,128,255,39,34]");
}

}  // namespace
}  // namespace zunelo::bridge
