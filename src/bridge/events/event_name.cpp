/*
 * Checks event names by decoding them as UTF-8, one code point at a time, and stopping at the
 * first malformed sequence or character that is not permitted. ASCII is compared directly;
 * anything above it is looked up by binary search in the sorted range table.
 */
#include "bridge/events/event_name.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "bridge/events/alnum_ranges.hpp"

namespace zunelo::bridge {
namespace detail {

bool is_unicode_alnum(char32_t c) {
  const auto ranges = alnum_ranges();
  // The first range that ends at or after c.
  auto it = std::partition_point(ranges.begin(), ranges.end(),
                                 [c](const CodePointRange& r) { return r.last < c; });
  // The range found may still start after c, when c lies in a gap. With ranges 10-20 and 30-40, 25
  // finds 30-40 and fails because 30 is greater than 25.
  return it != ranges.end() && it->first <= c;
}

}  // namespace detail

bool is_valid_event_name(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    const Utf8Sequence seq = decode_utf8(name, at);
    if (!seq.valid) return false;
    const char32_t c = seq.code_point;
    at += seq.length;
    if (c < 0x80) {
      const bool ascii_alnum =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!ascii_alnum && c != '-' && c != '/' && c != ':' && c != '_') return false;
    } else if (!detail::is_unicode_alnum(c)) {
      return false;
    }
  }
  return true;
}

Result<void> check_host_event_name(std::string_view name) {
  if (is_valid_event_name(name)) return {};
  return fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", name);
}

}  // namespace zunelo::bridge
