/*
 * Parses a timestamp into a UTC instant, a nanosecond fraction and the offset it was written with.
 * The first 19 characters have fixed positions and are read by index; from there a cursor takes
 * the optional fraction and the required offset, and has to finish exactly at the end of the text.
 */
#include "notification/date_time.hpp"

namespace zunelo::notification {
namespace detail {
namespace {

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t count) {
  // Checked before any character is read, so a text that is too short gives no value.
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool at(std::string_view text, std::size_t pos, char c) {
  return pos < text.size() && text[pos] == c;
}

}  // namespace
}  // namespace detail

std::optional<DateTime> parse_date_time(std::string_view text) {
  using detail::at;
  using detail::digits;
  namespace chr = std::chrono;

  auto year = digits(text, 0, 4);
  auto month = digits(text, 5, 2);
  auto day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2);
  auto minute = digits(text, 14, 2);
  auto second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (!at(text, 4, '-') || !at(text, 7, '-') || !(at(text, 10, 'T') || at(text, 10, 't')) ||
      !at(text, 13, ':') || !at(text, 16, ':'))
    return std::nullopt;

  chr::year_month_day date{chr::year{*year}, chr::month{static_cast<unsigned>(*month)},
                           chr::day{static_cast<unsigned>(*day)}};
  // ok() refuses dates such as 2026-02-30. A second of 60 is refused as well, so leap seconds do
  // not parse.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  std::size_t pos = 19;
  std::uint32_t nanoseconds = 0;
  if (at(text, pos, '.')) {
    ++pos;
    std::size_t count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (++count > 9) return std::nullopt;
      nanoseconds = nanoseconds * 10 + static_cast<std::uint32_t>(text[pos] - '0');
      ++pos;
    }
    if (count == 0) return std::nullopt;
    // Scales the fraction to nanoseconds: ".25" leaves 25 after two digits, and seven more factors
    // of ten make 250000000.
    for (; count < 9; ++count) nanoseconds *= 10;
  }

  int offset = 0;
  if (at(text, pos, 'Z') || at(text, pos, 'z')) {
    ++pos;
  } else if (at(text, pos, '+') || at(text, pos, '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    auto offset_hours = digits(text, pos + 1, 2);
    auto offset_minutes = digits(text, pos + 4, 2);
    if (!offset_hours || !at(text, pos + 3, ':') || !offset_minutes || *offset_hours > 23 ||
        *offset_minutes > 59)
      return std::nullopt;
    offset = sign * (*offset_hours * 60 + *offset_minutes);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  auto local =
      chr::sys_days{date} + chr::hours{*hour} + chr::minutes{*minute} + chr::seconds{*second};
  // Local time is UTC plus the offset, so the offset is subtracted: 10:00+02:00 is stored as 08:00
  // UTC with an offset of 120.
  return DateTime{chr::sys_seconds{local - chr::minutes{offset}}, nanoseconds, offset};
}

}  // namespace zunelo::notification
