/*
 * Checks percent_decode_lossy and percent_encode against tables and against each other. Decoding
 * turns valid escapes into bytes in one pass, leaves malformed ones as text and replaces
 * ill-formed UTF-8 with U+FFFD.
 */
#include "base/percent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunelo {
namespace {

using namespace std::string_literals;

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(PercentTest, DecodesValidEscapesOnceAndKeepsTheRest) {
  struct Row {
    std::string in, out;
  };
  // In %%41 the first percent sign has no two hex digits after it, so it stays and the scan goes
  // on with %41, giving %A. UTF-8 is judged on the decoded bytes together: %C3%A9 is one
  // character, while a C3 on its own becomes a replacement.
  const std::vector<Row> rows = {
      {"/%61ssets", "/assets"},
      {"%2F%5c%2e", "/\\."},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%FF%FE", kFFFD + kFFFD},
      {"%C3", kFFFD},
      {"%C3%A9%C3", "\xC3\xA9" + kFFFD},
      {"%00", "\0"s},
      {"%", "%"},
      {"%4", "%4"},
      {"%%41", "%A"},
      {"%zz", "%zz"},
      {"%4g", "%4g"},
      {"100%", "100%"},
      {"%2525", "%25"},  // decoded once only
      {"\"'<>\\", "\"'<>\\"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(percent_decode_lossy(row.in), row.out);
  }
}

TEST(PercentTest, EncodesAllButUnreservedBytesAndDecodesBack) {
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      {"plugin:window|title", "plugin%3Awindow%7Ctitle"},
      {"aZ09-._~", "aZ09-._~"},
      {"/%?#& +", "%2F%25%3F%23%26%20%2B"},
      {"\xC3\xA9", "%C3%A9"},
      {"\0\x7F"s, "%00%7F"},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(percent_encode(row.in), row.out);
    // The way back is exact only because these inputs are valid UTF-8; a lone FF would return as
    // U+FFFD.
    EXPECT_EQ(percent_decode_lossy(percent_encode(row.in)), row.in);
  }
}

}  // namespace
}  // namespace zunelo
