/*
 * Checks glob_match and url_pattern_match against tables of pattern, text and expected verdict.
 * Each table test loops over its rows with EXPECT_EQ, so a failing row prints its pattern and text
 * and the remaining rows still run. Separate glob tables cover wildcards, bracket classes and
 * non-ASCII characters, and another test runs patterns with many stars over a long text. The last
 * table reuses the same row type with a URL pattern and a URL.
 */
#include "bridge/acl/glob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/acl/url_pattern.hpp"

namespace zunelo::bridge {
namespace {

// Rows are filled by position, pattern before text. The fields are std::string so that a row can
// hold a NUL byte, which a plain C string would end at.
struct Row {
  std::string pattern;
  std::string text;
  bool matches;
};

// The pattern must use up the whole text: "m*n" fails on "mainx" because the x is left over. A
// star may stand for nothing, so "m*n" matches "mn", while "*a*a*a*" still needs three a's and
// fails on "aa".
TEST(GlobTest, MatchesWholeLabels) {
  const std::vector<Row> rows = {
      {"main", "main", true},   {"main", "Main", false},
      {"main", "MAIN", false},  {"main", "main2", false},
      {"main", "mai", false},   {"main", " main", false},
      {"", "", true},           {"", "a", false},
      {"*", "", true},          {"*", "any/label:with|stuff", true},
      {"**", "x", true},        {"m*", "main", true},
      {"*n", "main", true},     {"m*n", "mn", true},
      {"m*n", "main", true},    {"m*n", "mainx", false},
      {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
      {"*a*a*a*", "aaa", true}, {"*a*a*a*", "aa", false},
      {"?", "", false},         {"?", "a", true},
      {"?", "ab", false},       {"m??n", "main", true},
      {"m?n", "main", false},   {"win-?", "win-1", true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(glob_match(r.pattern, r.text), r.matches) << r.pattern << " ~ " << r.text;
  }
}

// A ] directly after the opening [ or [! is a member, not the end, which is why "[]" counts as
// unterminated. A dash at either end is a plain dash, and a reversed range such as z-a holds
// nothing.
TEST(GlobTest, CharacterClasses) {
  const std::vector<Row> rows = {
      {"[mn]ain", "main", true},
      {"[mn]ain", "nain", true},
      {"[mn]ain", "xain", false},
      {"[!m]ain", "main", false},
      {"[!m]ain", "xain", true},
      {"[^m]ain", "xain", true},
      {"[^m]ain", "main", false},
      {"[a-z]*", "main", true},
      {"[a-z]*", "Main", false},
      {"w[0-9][0-9]", "w42", true},
      {"w[0-9][0-9]", "w4x", false},
      {"[z-a]", "m", false},
      {"[]]x", "]x", true},
      {"[!]]x", "]x", false},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"[?]", "?", true},
      {"[?]", "x", false},
      // Unterminated classes match nothing, not even themselves.
      {"[", "[", false},
      {"main[", "main[", false},
      {"*[", "x[", false},
      {"[]", "]", false},
      {"[!]", "!", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(glob_match(r.pattern, r.text), r.matches) << r.pattern << " ~ " << r.text;
  }
}

// Ranges compare code points: U+00E9 lies between U+00E0 and U+00FF. The explicit lengths keep the
// NUL bytes, so the five-character pattern differs from the four-character "main".
TEST(GlobTest, CharactersAreCodePoints) {
  const std::vector<Row> rows = {
      {"?", "\xc3\xa9", true},  // é is one character
      {"??", "\xc3\xa9", false},
      {"caf?", "caf\xc3\xa9", true},
      {"[\xc3\xa9]", "\xc3\xa9", true},
      {"[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},
      {"?", "\xf0\x9f\x98\x80", true},  // one emoji
      {"?", "\xe2\x80\xa8", true},      // U+2028
      {"\\", "\\", true},               // backslash is no escape
      {"a\\*", "a\\xyz", true},
      {"\"*'", "\"</script>'", true},
      // Stray bytes are characters of their own, equal only to themselves.
      {"?", "\xff", true},
      {"\xff", "\xff", true},
      {"\xfe", "\xff", false},
      {"?", "\xc3", true},
      {"?", "\xc3(", false},
      {"?", "\xed\xa0\x80", false},  // an encoded surrogate is three stray bytes
      {std::string("a?b", 3), std::string("a\0b", 3), true},
      {std::string("a\0b", 3), std::string("a\0b", 3), true},
      {std::string("main\0", 5), "main", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(glob_match(r.pattern, r.text), r.matches) << r.pattern << " ~ " << r.text;
  }
}

// The first pattern can only fail, since the text has no b. Trying every way to share 20000
// characters among nine stars would practically never end, so a backtracking matcher shows up here
// as a hang, not as a wrong answer.
TEST(GlobTest, ManyStarsStayFast) {
  const std::string text(20000, 'a');
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*b", text));
  EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*", text));
}

// A star in the host cannot reach into the path, as it would if the URL were matched as one
// string. A pattern without a port refuses 8443, while one without a query accepts any query. Text
// that does not parse as a URL matches nothing, on either side.
TEST(UrlPatternTest, ComponentsMatchOnTheirOwn) {
  const std::vector<Row> rows = {
      {"https://*.example.com/*", "https://app.example.com/", true},
      {"https://*.example.com/*", "https://app.example.com/a/b?q=1#f", true},
      {"https://*.example.com/*", "HTTPS://APP.EXAMPLE.COM/x", true},
      {"https://*.example.com/*", "https://example.com/", false},
      {"https://*.example.com/*", "http://app.example.com/", false},
      {"https://*.example.com/*", "https://evil.com/x.example.com/", false},
      {"https://*.example.com/*", "https://app.example.com.evil.com/", false},
      {"https://*.example.com/*", "https://app.example.com:8443/", false},
      {"https://*.example.com:8443/*", "https://app.example.com:8443/", true},
      {"https://*.example.com:8443/*", "https://app.example.com/", false},
      {"https://example.com/app/*", "https://example.com/app/x", true},
      {"https://example.com/app/*", "https://example.com/other", false},
      {"https://example.com", "https://example.com", true},
      {"https://example.com", "https://example.com/", true},
      {"https://example.com/*?id=*", "https://example.com/x?id=3", true},
      {"https://example.com/*?id=*", "https://example.com/x?other=3", false},
      {"https://*", "zunelo://localhost/", false},
      {"https://*", "not a url", false},
      {"not a pattern", "https://example.com/", false},
      {"https://*", "", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(url_pattern_match(r.pattern, r.text), r.matches) << r.pattern << " ~ " << r.text;
  }
}

}  // namespace
}  // namespace zunelo::bridge
