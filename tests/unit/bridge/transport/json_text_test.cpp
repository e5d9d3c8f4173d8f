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

}  // namespace
}  // namespace zunelo::bridge
