#include "bridge/utf8_lossy.hpp"

#include <cstdint>

namespace zunelo::bridge {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadInfo {
  int length = 0;  // 0: not a lead byte
  std::uint8_t second_min = 0x80, second_max = 0xBF;
};

LeadInfo lead_info(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {2};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (b >= 0xE1 && b <= 0xEF) return {3};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4};
  if (b == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  return {};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    LeadInfo lead = lead_info(b);
    if (lead.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Count the bytes that still fit a well-formed sequence; a break ends the maximal
    // subpart, which is replaced as one.
    int good = 1;
    while (good < lead.length && i + good < bytes.size()) {
      auto c = static_cast<std::uint8_t>(bytes[i + good]);
      std::uint8_t min = good == 1 ? lead.second_min : 0x80;
      std::uint8_t max = good == 1 ? lead.second_max : 0xBF;
      if (c < min || c > max) break;
      ++good;
    }
    if (good == lead.length) {
      out.append(bytes.substr(i, good));
    } else {
      out += kReplacement;
    }
    i += good;
  }
  return out;
}

}  // namespace zunelo::bridge
