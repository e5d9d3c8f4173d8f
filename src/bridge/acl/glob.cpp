#include "bridge/acl/glob.hpp"

#include <cstddef>
#include <string>

#include "base/utf8.hpp"

namespace zunelo::bridge {
namespace detail {
namespace {

// Stand-in for a byte that does not start a valid UTF-8 sequence: outside the code point
// range, so it equals only the same stray byte.
constexpr char32_t kStrayByte = 0x110000;

std::u32string decode_lenient(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Utf8Sequence seq = decode_utf8(s, i);
    if (seq.valid) {
      out.push_back(seq.code_point);
      i += seq.length;
    } else {
      out.push_back(kStrayByte + static_cast<unsigned char>(s[i]));
      i += 1;
    }
  }
  return out;
}

struct ClassMatch {
  bool well_formed = false;
  bool matched = false;
  std::size_t next = 0;  // index after the closing "]"
};

// `at` indexes the opening "[".
ClassMatch match_class(const std::u32string& p, std::size_t at, char32_t c) {
  std::size_t i = at + 1;
  bool negate = false;
  if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) negate = true, ++i;
  bool hit = false;
  bool first = true;
  while (i < p.size()) {
    if (p[i] == U']' && !first) return {true, hit != negate, i + 1};
    first = false;
    char32_t lo = p[i];
    char32_t hi = lo;
    if (i + 2 < p.size() && p[i + 1] == U'-' && p[i + 2] != U']') {
      hi = p[i + 2];
      i += 3;
    } else {
      i += 1;
    }
    if (c >= lo && c <= hi) hit = true;
  }
  return {};
}

}  // namespace
}  // namespace detail

bool glob_match(std::string_view pattern_text, std::string_view text_in) {
  const std::u32string p = detail::decode_lenient(pattern_text);
  const std::u32string t = detail::decode_lenient(text_in);
  constexpr std::size_t kNone = std::u32string::npos;
  // Greedy match with one backtrack point: the last "*" seen and where its run started.
  std::size_t pi = 0, ti = 0, star_p = kNone, star_t = 0;
  while (ti < t.size()) {
    if (pi < p.size()) {
      const char32_t c = p[pi];
      if (c == U'*') {
        star_p = ++pi;
        star_t = ti;
        continue;
      }
      if (c == U'?') {
        ++pi, ++ti;
        continue;
      }
      if (c == U'[') {
        const auto cls = detail::match_class(p, pi, t[ti]);
        if (!cls.well_formed) return false;
        if (cls.matched) {
          pi = cls.next, ++ti;
          continue;
        }
      } else if (c == t[ti]) {
        ++pi, ++ti;
        continue;
      }
    }
    if (star_p == kNone) return false;
    pi = star_p;
    ti = ++star_t;
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}

}  // namespace zunelo::bridge
