#pragma once
// The notification record a page sends as the "options" argument of "notify", and its decoder.
// Only title, body and sound reach the toast; every other member is still validated, so a
// page gets the same refusals whatever the platform shows.

#include <boost/json/value.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "notification/date_time.hpp"

namespace zunelo::notification {

struct ScheduleInterval {
  std::optional<std::uint8_t> year, month, day, weekday, hour, minute, second;
  bool operator==(const ScheduleInterval&) const = default;
};

enum class ScheduleEvery { Year, Month, TwoWeeks, Week, Day, Hour, Minute, Second };

struct Schedule {
  struct At {
    DateTime date;
    bool repeating = false;
    bool allow_while_idle = false;
    bool operator==(const At&) const = default;
  };
  struct Interval {
    ScheduleInterval interval;
    bool allow_while_idle = false;
    bool operator==(const Interval&) const = default;
  };
  struct Every {
    ScheduleEvery interval = ScheduleEvery::Day;
    std::uint8_t count = 0;
    bool allow_while_idle = false;
    bool operator==(const Every&) const = default;
  };
  std::variant<At, Interval, Every> value;
  bool operator==(const Schedule&) const = default;
};

struct Attachment {
  std::string id;
  std::string url;  // an absolute URL, as sent
  bool operator==(const Attachment&) const = default;
};

// Members in the order of the array form (position 0 is id, 19 is silent).
struct NotificationData {
  std::int32_t id = 0;
  std::optional<std::string> channel_id;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<Schedule> schedule;
  std::optional<std::string> large_body;
  std::optional<std::string> summary;
  std::optional<std::string> action_type_id;
  std::optional<std::string> group;
  bool group_summary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inbox_lines;
  std::optional<std::string> icon;
  std::optional<std::string> large_icon;
  std::optional<std::string> icon_color;
  std::vector<Attachment> attachments;
  std::map<std::string, boost::json::value> extra;
  bool ongoing = false;
  bool auto_cancel = false;
  bool silent = false;
};

// Deepest nesting of containers accepted inside "extra" (the member's own object is level 1).
inline constexpr std::size_t kMaxExtraDepth = 512;

// Decodes the object or array form. The error text is the decoding message the page sees.
// An absent "id" gets a uniformly random signed 32-bit value.
Result<NotificationData> decode_notification(const boost::json::value& options);

}  // namespace zunelo::notification
