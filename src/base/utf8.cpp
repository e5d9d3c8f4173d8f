/*
 * Decodes UTF-8 one sequence at a time and rebuilds text with its ill-formed parts replaced.
 * decode_utf8 gets the length and second-byte range from lead_of, then takes continuation bytes
 * while they fit. utf8_lossy advances by the length returned, which is at least 1, so its loop
 * ends.
 */
#include "base/utf8.hpp"

namespace zunelo {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Lead {
  std::size_t length = 0;  // 0: not a lead byte
  // Range of the second byte; the lead bytes E0, ED, F0 and F4 narrow it to rule out overlong
  // forms, surrogates and code points above U+10FFFF.
  unsigned char second_min = 0x80, second_max = 0xBF;
};

Lead lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

}  // namespace

Utf8Sequence decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (byte(pos) < 0x80) return {true, byte(pos), 1};
  const Lead lead = lead_of(byte(pos));
  if (lead.length == 0) return {false, 0, 1};
  // The mask keeps the lead byte's payload: for E2 82 AC, 0x7F >> 3 is 0x0F, leaving 2, and the
  // two following bytes make it U+20AC.
  char32_t code_point = byte(pos) & (0x7Fu >> lead.length);
  std::size_t good = 1;
  while (good < lead.length && pos + good < text.size()) {
    const unsigned char c = byte(pos + good);
    const unsigned char min = good == 1 ? lead.second_min : 0x80;
    const unsigned char max = good == 1 ? lead.second_max : 0xBF;
    if (c < min || c > max) break;
    code_point = (code_point << 6) | (c & 0x3Fu);
    ++good;
  }
  // Also covers text that ends early: E2 82 at the end gives length 2 and thus one replacement
  // character.
  if (good < lead.length) return {false, 0, good};
  return {true, code_point, good};
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Sequence seq = decode_utf8(bytes, pos);
    if (seq.valid) {
      out.append(bytes.substr(pos, seq.length));
    } else {
      out += kReplacement;
    }
    pos += seq.length;
  }
  return out;
}

}  // namespace zunelo
