/*
 * Pins down the header helpers the transport builds on: name lookup, the character rules for names
 * and values, strict decimal parsing, and MIME type syntax. Inputs mostly sit in small tables, and
 * the failing one is streamed into the message so that a broken row can be found.
 */
#include "bridge/transport/header_fields.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/scheme.hpp"

namespace zunelo::bridge {
namespace {

TEST(HeaderFieldsTest, FindIgnoresCaseAndTakesTheFirst) {
  const platform::Headers headers{{"content-TYPE", "a"}, {"Content-Type", "b"}, {"X", ""}};
  ASSERT_NE(find_header(headers, "Content-Type"), nullptr);
  EXPECT_EQ(*find_header(headers, "Content-Type"), "a");
  ASSERT_NE(find_header(headers, "x"), nullptr);
  EXPECT_EQ(*find_header(headers, "x"), "");
  EXPECT_EQ(find_header(headers, "Content-Typ"), nullptr);
  // Lookup folds case but trims nothing, so one trailing space makes a different name.
  EXPECT_EQ(find_header(headers, "Content-Type "), nullptr);
}

TEST(HeaderFieldsTest, TextAndValidity) {
  struct Case {
    std::string value;
    bool text;
    bool valid_value;
  };
  // Text is the narrower rule. Bytes above 0x7F leave a value valid but not text, while NUL, CR,
  // LF and DEL fail both checks and a tab passes both.
  const Case cases[] = {
      {"", true, true},
      {"a b\tc ~", true, true},
      {"it's \"q\" \\ </script>", true, true},
      {"caf\xC3\xA9", false, true},
      {"\xE2\x80\xA8", false, true},
      {"\xFF", false, true},
      {std::string("a\0b", 3), false, false},
      {"a\nb", false, false},
      {"a\rb", false, false},
      {"\x7F", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_header_text(c.value), c.text) << c.value;
    EXPECT_EQ(is_valid_header_value(c.value), c.valid_value) << c.value;
  }
  for (const std::string& name :
       std::vector<std::string>{"X-A", "content-type", "a!#$%&'*+-.^_`|~9"}) {
    EXPECT_TRUE(is_valid_header_name(name)) << name;
  }
  for (const std::string& name :
       std::vector<std::string>{"", "a b", "a:b", "a\"b", "</script>", "a\\b", "caf\xC3\xA9",
                                std::string("a\0", 2), "(x)"}) {
    EXPECT_FALSE(is_valid_header_name(name)) << name;
  }
}

TEST(HeaderFieldsTest, U32Decimal) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  // One leading plus and leading zeros are accepted. 4294967295 is the largest 32-bit value, and
  // 4294967296 must give nullopt instead of wrapping to 0.
  const Case cases[] = {
      {"0", 0u},
      {"+0", 0u},
      {"007", 7u},
      {"4294967295", 4294967295u},
      {"+4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {std::string("1\0", 2), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u32_decimal(c.text), c.value) << c.text;
}

TEST(HeaderFieldsTest, MimeTypes) {
  // A semicolon inside quotes does not end a parameter, and a trailing semicolon with nothing
  // after it is allowed.
  for (const std::string& ok :
       std::vector<std::string>{"application/json", "application/json; charset=utf-8",
                                "text/plain;charset=\"a;b\"", "a/b ; x=1 ; y=\"q\\\"\"", "a/b;"}) {
    EXPECT_TRUE(is_valid_mime_type(ok)) << ok;
  }
  // A parameter needs a name, an equals sign and a value, and a quoted value must be closed.
  for (const std::string& bad :
       std::vector<std::string>{"", "json", "/json", "application/", "a b/c", "a/b; x", "a/b; =1",
                                "a/b; x=\"open", "a/b; x=a b", "</script>", "a/b/c d"}) {
    EXPECT_FALSE(is_valid_mime_type(bad)) << bad;
  }
}

}  // namespace
}  // namespace zunelo::bridge
