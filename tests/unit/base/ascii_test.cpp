/*
 * Checks ASCII lower-casing, case-blind comparison, blank trimming and hex digit values, with
 * bytes from 0x80 up as plain data that no case rule touches.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zunelo {
namespace {

TEST(AsciiTest, OnlyAToZFold) {
  struct Row {
    const char* in;
    const char* lower;
  };
  // The characters @ and [ sit right outside A to Z, and ` and { right outside a to z, so a range
  // check that is off by one changes the second row.
  const Row rows[] = {
      {"HTTPS://Example.COM", "https://example.com"},
      {"az-09_@[`{", "az-09_@[`{"},
      // UTF-8 and Latin-1 bytes stay as they are.
      {"\xC3\x89TAT", "\xC3\x89tat"},
      {"\xC9", "\xC9"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(ascii_lower(row.in), row.lower);
  }
}

TEST(AsciiTest, CaseInsensitiveEquality) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  const Row rows[] = {
      {"application/JSON", "application/json", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"a-b", "a_b", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é are not ASCII letters
      {"[", "{", false},                // 0x5B and 0x7B differ by the case bit alone
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " ~ " + row.b);
    EXPECT_EQ(iequals_ascii(row.a, row.b), row.equal);
  }
}

TEST(AsciiTest, TrimsSpacesAndTabsOnly) {
  EXPECT_EQ(trim_blanks(" \t text/plain \t "), "text/plain");
  EXPECT_EQ(trim_blanks("a b"), "a b");
  EXPECT_EQ(trim_blanks(" \t "), "");
  EXPECT_EQ(trim_blanks("\r\nx\n"), "\r\nx\n");
}

TEST(AsciiTest, HexDigits) {
  const std::string digits = "0123456789abcdefABCDEF";
  // Capitals start at index 16 and repeat the values from 10, hence the minus 6: A is 16 - 6 = 10
  // and F is 21 - 6 = 15.
  for (std::size_t i = 0; i < digits.size(); ++i)
    EXPECT_EQ(hex_digit_value(digits[i]), i < 16 ? int(i) : int(i) - 6) << digits[i];
  for (char c : std::string("gG/:@`%\xC3 ")) EXPECT_EQ(hex_digit_value(c), -1) << c;
}

}  // namespace
}  // namespace zunelo
