/*
 * Checks UTF-8 handling in two ways over tables of byte strings. `decode_all` steps `decode_utf8`
 * through the bytes and yields code points, with a marker for each refused run, while `utf8_lossy`
 * turns the same bytes into repaired text. Well-formed rows must decode to the listed characters
 * and come back from the lossy path unchanged. Ill-formed rows fix how many bytes each refused run
 * covers and that each run becomes one U+FFFD.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunelo {
namespace {

using namespace std::string_literals;

// An ill-formed subpart of `n` bytes in a decoded text: outside the code point range, so it
// equals no character.
constexpr char32_t bad(std::size_t n) {
  // U+10FFFF is the last code point, so 0x110000 + n lies past it for any length. Keeping n in the
  // value makes a wrong split visible: bad(2) differs from bad(1), bad(1), though both cover two
  // bytes.
  return 0x110000 + static_cast<char32_t>(n);
}

// `bytes` decoded sequence by sequence from the start, as callers walk a text.
std::u32string decode_all(std::string_view bytes) {
  std::u32string out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Sequence seq = decode_utf8(bytes, pos);
    // A refused sequence still reports its length, which is how far the walk must skip.
    out.push_back(seq.valid ? seq.code_point : bad(seq.length));
    // A zero length would leave `pos` in place and loop forever. The element is pushed first, so
    // an invalid zero-length result shows up as bad(0) and fails the comparison.
    if (seq.length == 0) break;
    pos += seq.length;
  }
  return out;
}

TEST(Utf8Test, DecodesWellFormedTextOfEveryLength) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u32string code_points;
  };
  // The `s` suffix keeps the text after an embedded NUL, where a plain literal would be cut short.
  // In the boundaries row E0 A0 80 is the smallest three-byte form: 0x20 << 6 gives U+0800.
  const std::vector<Row> rows = {
      {"empty", "", U""},
      {"ascii with NUL and DEL", "plain a\0~\x7F"s, U"plain a\0~\x7F"s},
      {"latin with accents", "Crème brûlée, ñandú, Øresund", U"Crème brûlée, ñandú, Øresund"},
      {"greek", "Καλημέρα κόσμε", U"Καλημέρα κόσμε"},
      {"cjk", "漢字かなカナ한글", U"漢字かなカナ한글"},
      {"arabic", "مرحبا بالعالم", U"مرحبا بالعالم"},
      {"emoji and other astral", "😀👍🏽𝄞", U"😀👍🏽𝄞"},
      {"mixed", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", U"café € 😀"},
      {"replacement character itself", "\xEF\xBF\xBD", U"\uFFFD"},
      // First and last code point of each length, and around the surrogates.
      {"boundaries",
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80"
       "\xF4\x8F\xBF\xBF",
       U"\x7F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_all(row.bytes), row.code_points);
    // Valid text passes through untouched, including EF BF BD, which is a real U+FFFD and not a
    // repair.
    EXPECT_EQ(utf8_lossy(row.bytes), row.bytes);
  }
}

TEST(Utf8Test, RefusesIllFormedSequencesAndReplacesEachMaximalSubpart) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u32string decoded;
    std::string lossy;
  };
  // A run is refused as a whole only while its bytes could still begin a valid sequence. E2 82
  // could, so it is one bad(2); after E0 the next byte must be A0 to BF, so E0 80 80 falls apart
  // into three bad(1). The literal for the lone continuation bytes is split because the hex escape
  // would otherwise swallow the `a`.
  const std::vector<Row> rows = {
      {"overlong C0 80", "\xC0\x80", {bad(1), bad(1)}, "\uFFFD\uFFFD"},
      {"overlong C1 81", "\xC1\x81", {bad(1), bad(1)}, "\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", {bad(1), bad(1)}, "\uFFFD\uFFFD"},
      {"overlong E0 80 80", "\xE0\x80\x80", {bad(1), bad(1), bad(1)}, "\uFFFD\uFFFD\uFFFD"},
      {"overlong E0 80 AF", "\xE0\x80\xAF", {bad(1), bad(1), bad(1)}, "\uFFFD\uFFFD\uFFFD"},
      {"overlong E0 9F BF", "\xE0\x9F\xBF", {bad(1), bad(1), bad(1)}, "\uFFFD\uFFFD\uFFFD"},
      {"overlong F0 80 80 80",
       "\xF0\x80\x80\x80",
       {bad(1), bad(1), bad(1), bad(1)},
       "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"overlong F0 8F BF BF",
       "\xF0\x8F\xBF\xBF",
       {bad(1), bad(1), bad(1), bad(1)},
       "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"surrogate ED A0 80", "\xED\xA0\x80", {bad(1), bad(1), bad(1)}, "\uFFFD\uFFFD\uFFFD"},
      {"surrogate ED BF BF", "\xED\xBF\xBF", {bad(1), bad(1), bad(1)}, "\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF",
       "\xF4\x90\x80\x80",
       {bad(1), bad(1), bad(1), bad(1)},
       "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead F5", "\xF5\x80\x80\x80", {bad(1), bad(1), bad(1), bad(1)}, "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"old five-byte form",
       "\xF8\x88\x80\x80\x80",
       {bad(1), bad(1), bad(1), bad(1), bad(1)},
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"leads F5 to FF",
       "\xF5\xF6\xF7\xF8\xFB\xFC\xFD\xFE\xFF",
       {bad(1), bad(1), bad(1), bad(1), bad(1), bad(1), bad(1), bad(1), bad(1)},
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"two-byte truncated at end", "a\xC3", {U'a', bad(1)}, "a\uFFFD"},
      {"three-byte truncated at end", "\xE2\x82", {bad(2)}, "\uFFFD"},
      {"four-byte truncated at end", "\xF0\x9F\x98", {bad(3)}, "\uFFFD"},
      {"two-byte truncated before ASCII", "\xC3(", {bad(1), U'('}, "\uFFFD("},
      {"three-byte truncated before ASCII", "\xE2\x82x", {bad(2), U'x'}, "\uFFFDx"},
      {"four-byte truncated before ASCII", "\xF0\x9F\x98ok", {bad(3), U'o', U'k'}, "\uFFFDok"},
      {"truncated before a whole sequence",
       "\xF0\x9F\x98\xF0\x9F\x98\x80",
       {bad(3), U'\U0001F600'},
       "\uFFFD\U0001F600"},
      {"lone continuation bytes",
       "\x80\xBF"
       "a",
       {bad(1), bad(1), U'a'},
       "\uFFFD\uFFFDa"},
      {"continuation after a whole sequence", "\xC3\xA9\xA9", {U'é', bad(1)}, "é\uFFFD"},
      // The Unicode standard's own example of maximal subparts.
      {"mixed",
       "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       {U'a', bad(3), bad(2), bad(1), U'b', bad(1), U'c', bad(1), bad(1), U'd'},
       "a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(decode_all(row.bytes), row.decoded);
    // The lossy text shows the number of runs but not their lengths: F0 9F 98 is bad(3) above and
    // a single U+FFFD here.
    EXPECT_EQ(utf8_lossy(row.bytes), row.lossy);
  }
}

}  // namespace
}  // namespace zunelo
