#pragma once
// The date of an "at" schedule: a calendar date and time with its UTC offset, the form a
// page's Date serialises to (2026-12-15T10:00:00.000Z).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zunelo::notification {

struct DateTime {
  std::chrono::sys_seconds instant;  // UTC, whole seconds
  std::uint32_t nanoseconds = 0;     // fraction of the second
  std::int32_t offset_minutes = 0;   // the offset the text was written with
  bool operator==(const DateTime&) const = default;
};

// Accepts exactly "YYYY-MM-DDTHH:MM:SS[.F]" followed by "Z" or "+HH:MM" / "-HH:MM", where F
// is 1 to 9 digits; "t" and "z" may be lower case. Invalid calendar dates are refused.
std::optional<DateTime> parse_date_time(std::string_view text);

}  // namespace zunelo::notification
