#include "bridge/transport/json_text.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

namespace zunelo::bridge {
namespace {

// Every number a page can send either is refused or writes back as a JSON number, which the
// parser reads again: the writer never emits Infinity or NaN.
TEST(JsonTextTest, NumbersBeyondADoubleAreRefusedAndTheRestWriteBackAsJson) {
  const char* refused[] = {
      "1e400", "-1e400", "[1,2,1e309]", R"({"a":{"b":[-1E+999]}})", "123456789e999999999",
  };
  for (const char* text : refused) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, kNumberOutOfRange) << text;
  }
  const char* accepted[] = {
      "1e308",
      "-1.7976931348623157e308",
      "5e-324",
      "1e-400",
      "-0",
      "0.1",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775809",
      R"({"n":[1e300,2.5e-300]})",
  };
  for (const char* text : accepted) {
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
    const std::string written = boost::json::serialize(*parsed);
    EXPECT_EQ(written.find_first_of("IN"), std::string::npos) << written;
    EXPECT_TRUE(parse_json(written)) << written;
  }
}

// check_json is what the endpoint runs on a long body of a call refused whatever its arguments;
// the page must get the very answer the full parse would give.
TEST(JsonTextTest, CheckingGivesTheVerdictAndMessageOfParsing) {
  const std::string texts[] = {
      "",
      " ",
      "{}",
      " [1, \"a\", {\"b\": null}, true] \n",
      "{'a':1}",
      "{\"a\":",
      "[1,2]]",
      "[1] x",
      "\"\xFF\xFE\"",
      std::string("{\"a\":\"\0\"}", 9),
      "/* comment */ 1",
      "1e400",
      "[1e400, }",  // a syntax error wins over a number out of range
      std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'),
      std::string(kMaxJsonDepth + 1, '['),
      std::string(200000, '[') + "</script>",
      "[" + std::string(100000, '1') + "]",
      "\"" + std::string(300000, 'x') + "\"",
  };
  for (const auto& text : texts) {
    const auto parsed = parse_json(text);
    const auto checked = check_json(text);
    ASSERT_EQ(bool(parsed), bool(checked)) << text.substr(0, 40);
    if (!parsed) {
      EXPECT_EQ(checked.error().message, parsed.error().message) << text.substr(0, 40);
    }
  }
}

}  // namespace
}  // namespace zunelo::bridge
