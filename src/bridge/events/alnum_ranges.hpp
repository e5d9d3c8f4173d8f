#pragma once
// Which characters above U+007F count as letters and digits in event names: a table generated
// from the Unicode character database by tools/unicode/alnum_ranges.pl. The C library's
// classes are not used: they leave out the "other number" category ("²", "½", "①").

#include <span>

namespace zunelo::bridge::detail {

struct CodePointRange {
  char32_t first, last;  // inclusive
};

// Sorted, disjoint and not adjacent.
std::span<const CodePointRange> alnum_ranges();

}  // namespace zunelo::bridge::detail
