/*
 * Checks that js_string_literal turns text into a double-quoted literal that is both a JSON string
 * and printable ASCII. The first test fixes the exact escapes, and the second parses the literal
 * back and expects the input.
 */
#include "bridge/page/js_text.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

namespace zunelo::bridge {
namespace {

using namespace std::string_literals;

TEST(JsStringLiteral, EscapesEverythingThatCouldEndOrConfuseALiteral) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A character above U+FFFF becomes a surrogate pair. Bytes that are not UTF-8 become U+FFFD: one
  // for the lone \xff, and one for both bytes of the cut-off \xe2\x80.
  const std::vector<Case> cases = {
      {"main", R"("main")"},
      {"", R"("")"},
      {"a\"b", R"("a\"b")"},
      {"back\\slash", R"("back\\slash")"},
      {"it's", R"("it's")"},
      {"\n\t\x01", R"("\n\t\u0001")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"</script>", R"("\u003c/script\u003e")"},
      {"\xc3\xa9", R"("\u00e9")"},
      {"\xf0\x9f\x98\x80", R"("\ud83d\ude00")"},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\xe2\x80", R"("\ufffd")"},
      {"a\0b"s, R"("a\u0000b")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::string literal = js_string_literal(c.in);
    EXPECT_EQ(literal, c.out);
    for (char ch : literal) {
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << int(ch);
    }
    // One complete JSON string token, nothing after it.
    EXPECT_TRUE(boost::json::parse(literal).is_string());
  }
}

TEST(JsStringLiteral, ReadsBackAsTheValidInput) {
  // Only well-formed UTF-8 belongs here, as replaced bytes could not read back.
  for (std::string text :
       {"main", "a\"b\\c", "\xe2\x80\xa8</script>", "\xc3\xa9\xf0\x9f\x98\x80", "\x7f~"}) {
    EXPECT_EQ(boost::json::parse(js_string_literal(text)).as_string(), text);
  }
}

}  // namespace
}  // namespace zunelo::bridge
