/*
 * Checks the script text that hands a JSON value to a page callback. callback_script inserts
 * scalars as literals and wraps objects and arrays in JSON.parse around a single-quoted string,
 * which escape_single_quoted prepares. json_parse_expression falls back to the bare value when the
 * wrapped form exceeds a limit, and byte_array_json writes bytes as an array of numbers.
 */
#include "bridge/transport/callback_script.hpp"

#include <gtest/gtest.h>

namespace zunelo::bridge {
namespace {

// A JSON array text of exactly `size` bytes.
std::string array_of_size(std::size_t size) {
  // The brackets count towards size, so it must be at least 2; the unsigned subtraction would wrap
  // below that.
  return "[" + std::string(size - 2, '1') + "]";
}

TEST(CallbackScriptTest, ScalarsAreLiteralsAndObjectsAndArraysGoThroughJsonParse) {
  const std::string string_10241 = "\"" + std::string(10239, 'a') + "\"";
  const std::string array_10241 = array_of_size(10241);
  struct Case {
    std::string json;
    std::string argument;
  };
  const Case cases[] = {
      {"null", "null"},
      {"-1.5", "-1.5"},
      {string_10241, string_10241},
      // Evaluated as script, never inside HTML: markup and line separators stay as they are.
      {"\"</script>\u2028\u2029'\\\\\"", "\"</script>\u2028\u2029'\\\\\""},
      // An object literal would take "__proto__" as the prototype, not as a member.
      {R"({"__proto__":{"polluted":1},"a":[]})",
       R"(JSON.parse('{"__proto__":{"polluted":1},"a":[]}'))"},
      {R"([{"__proto__":null}])", R"(JSON.parse('[{"__proto__":null}]'))"},
      {"{\"a\":\"</script><script>\"}", "JSON.parse('{\"a\":\"</script><script>\"}')"},
      {array_10241, "JSON.parse('" + array_10241 + "')"},
  };
  for (const auto& c : cases) {
    // The largest 32-bit id must be printed as unsigned, not as -1.
    auto script = callback_script(4294967295u, c.json);
    ASSERT_TRUE(script);
    EXPECT_EQ(*script, "window.__ZUNELO_BRIDGE__.runCallback(4294967295, " + c.argument + ")")
        << c.json.substr(0, 40);
  }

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
  // The limit is inclusive: 14 bytes of wrapper and 10241 of array make 10255, which still gives
  // JSON.parse, while 10254 gives the bare array.
  const std::size_t wrapped = std::string("JSON.parse('')").size() + array.size();
  EXPECT_EQ(detail::json_parse_expression(array, wrapped), "JSON.parse('" + array + "')");
  EXPECT_EQ(detail::json_parse_expression(array, wrapped - 1), array);
  // Escapes count towards the limit.
  const std::string quotes = "['" + std::string(10240, '\'') + "]";
  // All 10241 single quotes gain a backslash: 14 + 10243 + 10241 = 20498 bytes.
  const std::size_t quoted = std::string("JSON.parse('')").size() + quotes.size() + 10241;
  EXPECT_EQ(detail::json_parse_expression(quotes, quoted).size(), quoted);
  EXPECT_EQ(detail::json_parse_expression(quotes, quoted - 1), quotes);
}

TEST(CallbackScriptTest, EmptyJsonCannotBeFormed) {
  EXPECT_FALSE(callback_script(1, ""));
}

TEST(CallbackScriptTest, ByteArrays) {
  EXPECT_EQ(byte_array_json(""), "[]");
  // Bytes count as unsigned, so \x80 is 128 and not -128.
  EXPECT_EQ(byte_array_json(std::string("\0\x7F\x80\xFF'\"", 6)), "[0,127,128,255,39,34]");
}

}  // namespace
}  // namespace zunelo::bridge
