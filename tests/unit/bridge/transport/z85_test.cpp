/*
 * Checks the text encoding of binary groups and the random invoke key written in the same
 * alphabet. The encoder tests compare whole groups, four bytes to five characters, with known
 * texts and expect other lengths to be refused. The key tests then look at length, alphabet and
 * uniqueness, and at the random source on a buffer far larger than a key.
 */
#include "bridge/transport/z85.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "bridge/transport/invoke_key.hpp"

namespace zunelo::bridge {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

TEST(Z85Test, EncodesKnownGroups) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string_view text;
  };
  // The last two rows sit on either side of a carry: 84 is the last digit, "#", and 85 is 1*85+0,
  // so "00010".
  const Case cases[] = {
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},  // the RFC's vector
      {{}, ""},
      {{0, 0, 0, 0}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},  // 2^32-1 in base 85, most significant first
      {{0, 0, 0, 84}, "0000#"},
      {{0, 0, 0, 85}, "00010"},
  };
  for (const auto& c : cases) {
    auto text = z85_encode(c.bytes);
    ASSERT_TRUE(text) << c.text;
    EXPECT_EQ(*text, c.text);
  }
}

TEST(Z85Test, RefusesLengthsThatAreNotWholeGroups) {
  for (std::size_t size : {1u, 2u, 3u, 5u, 17u}) {
    std::vector<std::uint8_t> bytes(size, 0x41);
    EXPECT_FALSE(z85_encode(bytes)) << size;
  }
}

TEST(InvokeKeyTest, IsTwentyZ85CharactersAndDiffersPerCall) {
  std::set<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    auto key = generate_invoke_key();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), kInvokeKeyLength);
    for (char c : *key) EXPECT_NE(kZ85Alphabet.find(c), std::string_view::npos) << *key;
    // Never a quote, backslash or apostrophe: the key sits in a script string literal.
    EXPECT_EQ(key->find_first_of("\"'\\"), std::string::npos);
    seen.insert(*key);
  }
  EXPECT_EQ(seen.size(), 32u);
}

TEST(InvokeKeyTest, RandomBytesFillsLargeBuffersCompletely) {
  // getrandom may return short reads above 256 bytes; the loop must fill everything.
  std::vector<std::uint8_t> bytes(1 << 20, 0);
  ASSERT_TRUE(detail::random_bytes(bytes.data(), bytes.size()));
  std::size_t zeros_in_tail = 0;
  // Random data has about 4096/256 = 16 zeros in this tail, so 100 leaves wide room for chance,
  // while an unfilled tail would count 4096.
  for (std::size_t i = bytes.size() - 4096; i < bytes.size(); ++i) zeros_in_tail += bytes[i] == 0;
  EXPECT_LT(zeros_in_tail, 100u);
}

}  // namespace
}  // namespace zunelo::bridge
