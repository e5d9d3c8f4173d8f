/*
 * Checks the helpers that read a JSON value as a bounded integer or a list of bytes, and the
 * phrase that describes a value in an error. The integer test puts one text through three target
 * types, so a row shows which of them can hold it. Refusals say invalid type for the wrong JSON
 * kind and invalid value for an integer out of range.
 */
#include "base/json_decode.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zunelo {
namespace {

namespace json = boost::json;

TEST(JsonDecodeTest, DescribesValuesThatWereNotParsed) {
  // Texts built in code may hold bytes a parser would refuse.
  EXPECT_EQ(describe_value(json::string("a\xff\xc3")), R"(string "a\xff\xc3")");
  // ED A0 80 would encode a surrogate, which UTF-8 forbids, so the bytes are written as separate
  // \x escapes.
  EXPECT_EQ(describe_value(json::string("\xed\xa0\x80")), R"(string "\xed\xa0\x80")");
  // The parser stores a small number such as 5 as a signed integer, so the unsigned kind has to be
  // built by hand here. Both kinds must read the same in a message.
  EXPECT_EQ(describe_value(json::value(std::uint64_t{5})), "integer `5`");
  // The number is written out in full, without an exponent: 301 digits and the closing .0 make 303
  // characters.
  EXPECT_EQ(describe_value(json::value(1e300)).size(),
            std::string("floating point ``").size() + 303);
}

TEST(JsonDecodeTest, IntegersAreReadWithinTheirTypesBounds) {
  struct Row {
    const char* json;
    // A 64-bit type holds the bounds of all three targets, from -2147483648 to 4294967295, so the
    // expected numbers can't wrap themselves.
    std::optional<std::int64_t> u32, i32, u8;  // nullopt: refused with the texts below
    // Read only when u32 is nullopt; the accepted rows leave it blank.
    const char* u32_error;
  };
  // The rows sit on both sides of the limits: 255 and 256 for u8, 2147483647 and 2147483648 for
  // i32, 4294967295 and 4294967296 for u32. 18446744073709551615 is beyond int64, so Boost.JSON
  // stores it unsigned, and that path needs its own range check. 1.0 is refused although it is
  // whole, because the stored kind decides and not the value.
  const Row rows[] = {
      {"0", 0, 0, 0, ""},
      {"255", 255, 255, 255, ""},
      {"256", 256, 256, std::nullopt, ""},
      {"-1", std::nullopt, -1, std::nullopt, "invalid value: integer `-1`, expected u32"},
      {"2147483647", 2147483647, 2147483647, std::nullopt, ""},
      {"2147483648", 2147483648, std::nullopt, std::nullopt, ""},
      {"-2147483648", std::nullopt, -2147483648, std::nullopt,
       "invalid value: integer `-2147483648`, expected u32"},
      {"4294967295", 4294967295, std::nullopt, std::nullopt, ""},
      // One past u32 would wrap to 0 (and 2^32 + 1 to 1) in a plain cast.
      {"4294967296", std::nullopt, std::nullopt, std::nullopt,
       "invalid value: integer `4294967296`, expected u32"},
      {"4294967297", std::nullopt, std::nullopt, std::nullopt,
       "invalid value: integer `4294967297`, expected u32"},
      {"18446744073709551615", std::nullopt, std::nullopt, std::nullopt,
       "invalid value: integer `18446744073709551615`, expected u32"},
      {"-9223372036854775808", std::nullopt, std::nullopt, std::nullopt,
       "invalid value: integer `-9223372036854775808`, expected u32"},
      {"1.0", std::nullopt, std::nullopt, std::nullopt,
       "invalid type: floating point `1.0`, expected u32"},
      {"1.5", std::nullopt, std::nullopt, std::nullopt,
       "invalid type: floating point `1.5`, expected u32"},
      {R"("7")", std::nullopt, std::nullopt, std::nullopt,
       R"(invalid type: string "7", expected u32)"},
      {"true", std::nullopt, std::nullopt, std::nullopt,
       "invalid type: boolean `true`, expected u32"},
      {"null", std::nullopt, std::nullopt, std::nullopt, "invalid type: null, expected u32"},
      {"[1]", std::nullopt, std::nullopt, std::nullopt, "invalid type: sequence, expected u32"},
      {"{}", std::nullopt, std::nullopt, std::nullopt, "invalid type: map, expected u32"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    const auto v = json::parse(row.json);
    const auto u32 = u32_value(v);
    // Comparing has_value first means that the branches below read a number or an error that is
    // really there.
    ASSERT_EQ(u32.has_value(), row.u32.has_value());
    if (row.u32) {
      EXPECT_EQ(*u32, *row.u32);
    } else {
      EXPECT_EQ(u32.error().message, row.u32_error);
    }
    // For i32 and u8 just the acceptance and the number are compared; the refusal texts are
    // checked for u32 alone.
    const auto i32 = integer_value<std::int32_t>(v, "i32");
    ASSERT_EQ(i32.has_value(), row.i32.has_value());
    if (row.i32) {
      EXPECT_EQ(*i32, *row.i32);
    }
    const auto u8 = integer_value<std::uint8_t>(v, "u8");
    ASSERT_EQ(u8.has_value(), row.u8.has_value());
    if (row.u8) {
      EXPECT_EQ(*u8, *row.u8);
    }
  }
}

TEST(JsonDecodeTest, ByteValuesAreAnArrayOfIntegersUpTo255) {
  struct Row {
    const char* json;
    std::optional<std::vector<std::uint8_t>> bytes;  // nullopt: refused with `error`
    const char* error;
  };
  // One bad item refuses the whole list: in [1,256] the 1 is not returned. An item's error names
  // its value and the type u8, while a value that is no array is refused as a whole. Text is not
  // decoded into bytes, and an empty array is a valid empty list.
  const Row rows[] = {
      {"[]", std::vector<std::uint8_t>{}, ""},
      {"[0,1,127,128,255]", std::vector<std::uint8_t>{0, 1, 127, 128, 255}, ""},
      {"[1,256]", std::nullopt, "invalid value: integer `256`, expected u8"},
      {"[-1]", std::nullopt, "invalid value: integer `-1`, expected u8"},
      {"[1.5]", std::nullopt, "invalid type: floating point `1.5`, expected u8"},
      {R"(["1"])", std::nullopt, R"(invalid type: string "1", expected u8)"},
      {"[[1]]", std::nullopt, "invalid type: sequence, expected u8"},
      {R"("AQI=")", std::nullopt, R"(invalid type: string "AQI=", expected a sequence)"},
      {"{}", std::nullopt, "invalid type: map, expected a sequence"},
      {"null", std::nullopt, "invalid type: null, expected a sequence"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    const auto bytes = byte_values(json::parse(row.json));
    ASSERT_EQ(bytes.has_value(), row.bytes.has_value());
    if (row.bytes) {
      EXPECT_EQ(*bytes, *row.bytes);
    } else {
      EXPECT_EQ(bytes.error().message, row.error);
    }
  }
}

}  // namespace
}  // namespace zunelo
