/*
 * Turns the JSON a page sent into a NotificationData, or into the message of the first thing wrong
 * with it. decode_notification finds the position of each value, by name in the object form and by
 * index in the array form, and decode_member picks the decoder for that position. Both forms share
 * that one switch, so kMembers, the cases and the array positions must stay in the same order. A
 * decoder's error travels up through assign and ends the work at once; the half-filled record is
 * dropped. The only state kept between calls is the random engine, one per thread.
 */
#include "notification/record.hpp"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <limits>
#include <random>
#include <utility>

#include "base/json_decode.hpp"

namespace zunelo::notification {
namespace detail {
namespace {

namespace json = boost::json;

// Member names in array-form order.
constexpr std::array<std::string_view, 20> kMembers = {
    "id",          "channelId",  "title",        "body",       "schedule",
    "largeBody",   "summary",    "actionTypeId", "group",      "groupSummary",
    "sound",       "inboxLines", "icon",         "largeIcon",  "iconColor",
    "attachments", "extra",      "ongoing",      "autoCancel", "silent"};
// Positions 15 to 19 may be left out of the array form.
constexpr std::size_t kRequiredPositions = 15;

// The engine is seeded once per thread, at that thread's first call, so no lock is needed. The
// range is the whole of int32, negative numbers and 0 included, and nothing here checks whether a
// number is already in use.
std::int32_t random_id() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::int32_t>{
      std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}(engine);
}

// Moves a decoded value into place, or hands the error on.
template <class T>
Result<void> assign(T& target, Result<T> decoded) {
  // On an error the target keeps the value it had. T is deduced from both arguments, so a decoder
  // must return exactly the type of the member it fills: an optional member needs a decoder that
  // returns an optional.
  if (!decoded) return std::move(decoded).error();
  target = std::move(*decoded);
  return {};
}

Result<std::int32_t> int32(const json::value& v) {
  return integer_value<std::int32_t>(v, "i32");
}
Result<std::uint8_t> uint8(const json::value& v) {
  return integer_value<std::uint8_t>(v, "u8");
}

// Null and 0 stay apart: null gives an empty optional, 0 an optional that holds 0.
Result<std::optional<std::uint8_t>> optional_uint8(const json::value& v) {
  if (v.is_null()) return std::optional<std::uint8_t>{};
  auto n = uint8(v);
  if (!n) return std::move(n).error();
  return std::optional<std::uint8_t>{*n};
}

Result<bool> boolean(const json::value& v) {
  if (!v.is_bool()) return invalid_type(v, "a boolean");
  return v.get_bool();
}

// The characters are copied out, so the result does not depend on the JSON value living on.
Result<std::string> text(const json::value& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return std::string(json_text(v.get_string()));
}

Result<std::optional<std::string>> optional_text(const json::value& v) {
  if (v.is_null()) return std::optional<std::string>{};
  auto s = text(v);
  if (!s) return std::move(s).error();
  return std::optional<std::string>{std::move(*s)};
}

// One bad item fails the whole list. Items go through text, not optional_text, so a null among
// them is refused; an empty array gives an empty list.
Result<std::vector<std::string>> texts(const json::value& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<std::string> out;
  for (const auto& item : v.get_array()) {
    auto s = text(item);
    if (!s) return std::move(s).error();
    out.push_back(std::move(*s));
  }
  return out;
}

Result<Attachment> attachment(const json::value& v) {
  if (!v.is_object()) return invalid_type(v, "struct Attachment");
  // Optionals, so that a member never sent can be told from one sent as an empty string.
  std::optional<std::string> id, url;
  for (const auto& member : v.get_object()) {
    auto key = json_text(member.key());
    if (key == "id") {
      if (auto r = assign(id, optional_text(member.value())); !r) return r.error();
      // optional_text lets null through as an empty optional, but an attachment needs both
      // members, so null is refused here. Without this check a null id would be reported further
      // down as a missing field.
      if (!id) return invalid_type(member.value(), "a string");
    } else if (key == "url") {
      if (auto r = assign(url, optional_text(member.value())); !r) return r.error();
      if (!url) return invalid_type(member.value(), "a string");
      // An absolute URL, a fragment allowed ("https://x/a.png#v2"), as browsers take it.
      if (auto parsed = boost::urls::parse_uri(*url); !parsed)
        return fail(parsed.error().message());
    }
  }
  if (!id) return missing_field("id");
  if (!url) return missing_field("url");
  return Attachment{std::move(*id), std::move(*url)};
}

Result<std::vector<Attachment>> attachments(const json::value& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<Attachment> out;
  for (const auto& item : v.get_array()) {
    auto a = attachment(item);
    if (!a) return std::move(a).error();
    out.push_back(std::move(*a));
  }
  return out;
}

// Walks the value with an explicit stack: a page controls the depth.
bool within_depth(const json::value& root, std::size_t limit) {
  // The root counts as level 1 and its children as level 2. In {"a":[1]} the object is level 1 and
  // the array level 2; the number gets a 3, but only containers are held to the limit. The stack
  // holds pointers into the root, which must not change meanwhile.
  std::vector<std::pair<const json::value*, std::size_t>> pending{{&root, 1}};
  while (!pending.empty()) {
    // Copied out before the pop, which destroys the element; a reference would dangle while the
    // children are pushed.
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (v->is_array()) {
      if (depth > limit) return false;
      for (const auto& item : v->get_array()) pending.emplace_back(&item, depth + 1);
    } else if (v->is_object()) {
      if (depth > limit) return false;
      for (const auto& member : v->get_object()) pending.emplace_back(&member.value(), depth + 1);
    }
  }
  return true;
}

// The depth is checked before the members are copied, so a value that nests too deep is refused
// without any of it being duplicated.
Result<std::map<std::string, json::value>> extra(const json::value& v) {
  if (!v.is_object()) return invalid_type(v, "a map");
  if (!within_depth(v, kMaxExtraDepth))
    return fail("recursion limit exceeded: `extra` nests deeper than {} levels", kMaxExtraDepth);
  std::map<std::string, json::value> out;
  for (const auto& member : v.get_object())
    out.insert_or_assign(std::string(json_text(member.key())), member.value());
  return out;
}

Result<ScheduleEvery> every_kind(const json::value& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  auto sent = json_text(v.get_string());
  std::string lower;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // Unicode lower-casing turns the Kelvin sign into "k"; no other non-ASCII character
    // lowers into one of the kind names.
    if (sent.substr(i, 3) == "\xE2\x84\xAA") {
      // The sign takes three bytes in UTF-8: two are skipped here and the third by the loop's own
      // step. "wee" followed by the sign thus becomes "week".
      lower += 'k';
      i += 2;
      continue;
    }
    char c = sent[i];
    // Only A to Z are lowered, whatever the locale: "TwoWeeks" matches "twoweeks". Bytes of other
    // characters are kept, so a name holding one matches no kind.
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  static constexpr std::pair<std::string_view, ScheduleEvery> kKinds[] = {
      {"year", ScheduleEvery::Year},         {"month", ScheduleEvery::Month},
      {"twoweeks", ScheduleEvery::TwoWeeks}, {"week", ScheduleEvery::Week},
      {"day", ScheduleEvery::Day},           {"hour", ScheduleEvery::Hour},
      {"minute", ScheduleEvery::Minute},     {"second", ScheduleEvery::Second}};
  for (const auto& [name, kind] : kKinds)
    if (lower == name) return kind;
  // Quotes the name as the page sent it, not the lowered copy.
  return fail("unknown every kind '{}'", sent);
}

Result<ScheduleInterval> schedule_interval(const json::value& v) {
  if (!v.is_object()) return invalid_type(v, "struct ScheduleInterval");
  ScheduleInterval out;
  // Pairs each name with the field of `out` it fills, so one loop serves all seven. Unknown names
  // match nothing and are skipped, a null leaves its field empty, and an empty object gives an
  // interval with no field set.
  std::pair<std::string_view, std::optional<std::uint8_t>*> fields[] = {
      {"year", &out.year},       {"month", &out.month}, {"day", &out.day},
      {"weekday", &out.weekday}, {"hour", &out.hour},   {"minute", &out.minute},
      {"second", &out.second}};
  for (const auto& member : v.get_object()) {
    for (auto& [name, target] : fields) {
      if (json_text(member.key()) != name) continue;
      if (auto r = assign(*target, optional_uint8(member.value())); !r) return r.error();
    }
  }
  return out;
}

Result<Schedule::At> schedule_at(const json::value& v) {
  if (!v.is_object()) return invalid_type(v, "struct variant Schedule::At");
  Schedule::At out;
  // out.date holds a DateTime from the start, so only this flag can tell that none was sent.
  bool have_date = false;
  for (const auto& member : v.get_object()) {
    auto key = json_text(member.key());
    const auto& value = member.value();
    if (key == "date") {
      auto s = text(value);
      if (!s) return std::move(s).error();
      auto date = parse_date_time(*s);
      if (!date) return invalid_value(value, "an ISO 8601 date and time with a UTC offset");
      out.date = *date;
      have_date = true;
    } else if (key == "repeating") {
      if (auto r = assign(out.repeating, boolean(value)); !r) return r.error();
    } else if (key == "allowWhileIdle") {
      if (auto r = assign(out.allow_while_idle, boolean(value)); !r) return r.error();
    }
  }
  if (!have_date) return missing_field("date");
  return out;
}

Result<Schedule::Interval> schedule_interval_variant(const json::value& v) {
  if (!v.is_object()) return invalid_type(v, "struct variant Schedule::Interval");
  Schedule::Interval out;
  bool have_interval = false;
  for (const auto& member : v.get_object()) {
    auto key = json_text(member.key());
    if (key == "interval") {
      if (auto r = assign(out.interval, schedule_interval(member.value())); !r) return r.error();
      have_interval = true;
    } else if (key == "allowWhileIdle") {
      if (auto r = assign(out.allow_while_idle, boolean(member.value())); !r) return r.error();
    }
  }
  if (!have_interval) return missing_field("interval");
  return out;
}

// Both interval and count have defaults in the struct (Day and 0), so the two flags keep an absent
// member from passing as one of those. When both are absent, interval is the one named.
Result<Schedule::Every> schedule_every(const json::value& v) {
  if (!v.is_object()) return invalid_type(v, "struct variant Schedule::Every");
  Schedule::Every out;
  bool have_interval = false, have_count = false;
  for (const auto& member : v.get_object()) {
    auto key = json_text(member.key());
    if (key == "interval") {
      if (auto r = assign(out.interval, every_kind(member.value())); !r) return r.error();
      have_interval = true;
    } else if (key == "count") {
      if (auto r = assign(out.count, uint8(member.value())); !r) return r.error();
      have_count = true;
    } else if (key == "allowWhileIdle") {
      if (auto r = assign(out.allow_while_idle, boolean(member.value())); !r) return r.error();
    }
  }
  if (!have_interval) return missing_field("interval");
  if (!have_count) return missing_field("count");
  return out;
}

constexpr std::string_view kVariants = "expected one of `at`, `interval`, `every`";

// A schedule is an object with one member naming its variant.
Result<std::optional<Schedule>> schedule(const json::value& v) {
  if (v.is_null()) return std::optional<Schedule>{};
  // A bare string can name a variant but carries no data for it, so it always fails; the message
  // depends on whether the name is a known one.
  if (v.is_string()) {
    auto name = json_text(v.get_string());
    if (name == "at" || name == "interval" || name == "every")
      return fail("invalid type: unit variant, expected struct variant");
    return fail("unknown variant `{}`, {}", name, kVariants);
  }
  if (!v.is_object()) return invalid_type(v, "string or map");
  const auto& object = v.get_object();
  // Both {} and an object with two variants are refused, which also guarantees that begin() below
  // has a member to point at.
  if (object.size() != 1) return fail("invalid value: map, expected map with a single key");
  const auto& member = *object.begin();
  auto name = json_text(member.key());
  // Generic, because the three variants decode to different types; each becomes the same optional
  // Schedule, or its error is passed on.
  auto wrap = [](auto decoded) -> Result<std::optional<Schedule>> {
    if (!decoded) return std::move(decoded).error();
    return std::optional<Schedule>{Schedule{std::move(*decoded)}};
  };
  if (name == "at") return wrap(schedule_at(member.value()));
  if (name == "interval") return wrap(schedule_interval_variant(member.value()));
  if (name == "every") return wrap(schedule_every(member.value()));
  return fail("unknown variant `{}`, {}", name, kVariants);
}

// Null is accepted for the members decoded by an optional_ function and for schedule; id, the
// booleans, the lists and extra refuse it. A position past the last case decodes nothing and
// counts as success, so a name added to kMembers needs its case here too.
Result<void> decode_member(std::size_t position, const json::value& v, NotificationData& out) {
  switch (position) {
    case 0:
      return assign(out.id, int32(v));
    case 1:
      return assign(out.channel_id, optional_text(v));
    case 2:
      return assign(out.title, optional_text(v));
    case 3:
      return assign(out.body, optional_text(v));
    case 4:
      return assign(out.schedule, schedule(v));
    case 5:
      return assign(out.large_body, optional_text(v));
    case 6:
      return assign(out.summary, optional_text(v));
    case 7:
      return assign(out.action_type_id, optional_text(v));
    case 8:
      return assign(out.group, optional_text(v));
    case 9:
      return assign(out.group_summary, boolean(v));
    case 10:
      return assign(out.sound, optional_text(v));
    case 11:
      return assign(out.inbox_lines, texts(v));
    case 12:
      return assign(out.icon, optional_text(v));
    case 13:
      return assign(out.large_icon, optional_text(v));
    case 14:
      return assign(out.icon_color, optional_text(v));
    case 15:
      return assign(out.attachments, attachments(v));
    case 16:
      return assign(out.extra, extra(v));
    case 17:
      return assign(out.ongoing, boolean(v));
    case 18:
      return assign(out.auto_cancel, boolean(v));
    case 19:
      return assign(out.silent, boolean(v));
  }
  return {};
}

}  // namespace
}  // namespace detail

Result<NotificationData> decode_notification(const boost::json::value& options) {
  NotificationData out;
  bool have_id = false;
  // Members are decoded in the order they were sent, so the first bad one is the one named.
  if (options.is_object()) {
    for (const auto& member : options.get_object()) {
      auto key = json_text(member.key());
      for (std::size_t i = 0; i < detail::kMembers.size(); ++i) {
        // Names are compared exactly, case included. One that matches no entry is skipped without
        // an error.
        if (key != detail::kMembers[i]) continue;
        if (auto r = detail::decode_member(i, member.value(), out); !r) return r.error();
        have_id = have_id || i == 0;
      }
    }
  } else if (options.is_array()) {
    const auto& values = options.get_array();
    // Elements are decoded before the length is judged, so [true] is refused for its id and not
    // for being too short. Elements past the twentieth are not decoded; the length check below
    // refuses them.
    for (std::size_t i = 0; i < values.size() && i < detail::kMembers.size(); ++i) {
      if (auto r = detail::decode_member(i, values[i], out); !r) return r.error();
    }
    have_id = !values.empty();
    if (values.size() < detail::kRequiredPositions) {
      // "id" has a default, so an empty array first misses position 1.
      return fail("invalid length {}, expected struct NotificationData with 20 elements",
                  std::max<std::size_t>(values.size(), 1));
    }
    // Together with the check above, this leaves arrays of 15 to 20 elements; members left off the
    // end keep their defaults.
    if (values.size() > detail::kMembers.size())
      return fail("invalid length {}, expected fewer elements in array", values.size());
  } else {
    return invalid_type(options, "struct NotificationData");
  }
  // Asks whether an id was sent, not what it is: an explicit 0 stays 0. An array that gets this
  // far has at least 15 elements and so an id, which leaves only the object form to draw a random
  // one.
  if (!have_id) out.id = detail::random_id();
  return out;
}

}  // namespace zunelo::notification
