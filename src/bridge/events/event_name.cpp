#include "bridge/events/event_name.hpp"

#include <locale.h>

#include <cwctype>

#include "bridge/call/args.hpp"

namespace zunelo::bridge {
namespace detail {

// Decodes one UTF-8 sequence at `at`; false on a malformed one.
bool next_code_point(std::string_view text, std::size_t& at, char32_t& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int extra = 0;
  if (lead < 0x80) {
    out = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    out = lead & 0x1F, extra = 1;
  } else if ((lead & 0xF0) == 0xE0) {
    out = lead & 0x0F, extra = 2;
  } else if ((lead & 0xF8) == 0xF0) {
    out = lead & 0x07, extra = 3;
  } else {
    return false;
  }
  if (at + extra >= text.size() && extra > 0) return false;
  for (int i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    out = (out << 6) | (byte(at + i) & 0x3F);
  }
  at += 1 + extra;
  return true;
}

// Unicode classes come from the C.UTF-8 character tables, never from the process locale.
bool is_unicode_alnum(char32_t c) {
  static const locale_t tables = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  if (tables == locale_t(0)) return false;
  return iswalnum_l(static_cast<wint_t>(c), tables) != 0;
}

}  // namespace detail

bool is_valid_event_name(std::string_view name) {
  std::size_t at = 0;
  while (at < name.size()) {
    char32_t c = 0;
    if (!detail::next_code_point(name, at, c)) return false;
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

Error event_name_arg_error(std::string_view command) {
  return arg_error(command, "event",
                   "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
}

Result<void> check_host_event_name(std::string_view name) {
  if (is_valid_event_name(name)) return {};
  return fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: {}", name);
}

}  // namespace zunelo::bridge
