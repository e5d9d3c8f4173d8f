/*
 * Copies a layout name by name, leaving out those equal to the given button and writing the
 * separators anew.
 */
#include "base/button_layout.hpp"

namespace zunelo {

std::string without_button(std::string_view layout, std::string_view button) {
  std::string out;
  out.reserve(layout.size());
  bool first_of_side = true;
  std::size_t start = 0;
  while (start <= layout.size()) {
    const std::size_t end = layout.find_first_of(",:", start);
    const std::string_view name =
        layout.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (name != button) {
      // The comma goes before a name, not after it, so "menu:minimize,close" without "close" ends
      // as "menu:minimize".
      if (!first_of_side) out += ',';
      out += name;
      first_of_side = false;
    }
    if (end == std::string_view::npos) break;
    if (layout[end] == ':') {
      out += ':';
      first_of_side = true;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace zunelo
