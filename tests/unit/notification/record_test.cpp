/*
 * Tests how a JSON payload becomes a notification record, and how its dates are read. Payload
 * texts go through a local parse step and then the decoder, which returns either a record or one
 * error message that is compared word for word. Refusals come first, followed by the object form,
 * the positional array form, schedules, the nesting limit of "extra" and the random id. The date
 * tests at the end call the date parser directly, apart from any record.
 */
#include "notification/record.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <string>

#include "notification/date_time.hpp"

namespace zunelo::notification {
namespace {

namespace json = boost::json;
using namespace std::chrono;

// The host parses call payloads with a generous depth; do the same here.
json::value parse(std::string_view text) {
  // Boost.JSON stops at 32 levels by default. The deep "extra" payloads would then fail in the
  // parser and never reach the decoder's own limit, which is the one under test.
  json::parse_options options;
  options.max_depth = 10000;
  // This overload throws on malformed JSON, so a typing mistake in a test's text shows up as an
  // exception and not as a decoder refusal.
  return json::parse(text, {}, options);
}

// Text in, record or error out. Tests that need a value awkward to write as JSON text build a
// json::value and call decode_notification themselves.
Result<NotificationData> decode(std::string_view text) {
  return decode_notification(parse(text));
}

// A JSON array of `count` values that decode in every position (all nulls but the typed ones).
std::string array_of(std::size_t count) {
  // The index is the member's position: 0 is the id, 2 the title, 3 the body, 9 groupSummary, 10
  // the sound, 11 inboxLines, 15 attachments, 16 extra, and 17 to 19 ongoing, autoCancel and
  // silent. The 21st value belongs to no member and serves only the too-long case. A count above
  // 21 would read past the table.
  const char* values[] = {"1",    "null", "\"T\"", "\"B\"",    "null",    "null", "null",
                          "null", "null", "true",  "\"Mail\"", "[\"l\"]", "null", "null",
                          "null", "[]",   "{}",    "true",     "true",    "true", "0"};
  std::string out = "[";
  // A comma goes before each value but the first, so a count of 3 gives [1,null,"T"].
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::string(values[i]);
  return out + "]";
}

// One payload and the complete error text it must produce.
struct Refusal {
  std::string json;
  std::string message;
};

TEST(NotificationRecordTest, RefusesWithTheStandardMessages) {
  // The id rows sit just outside the signed 32-bit range, or far outside it: -2147483649 is one
  // below the minimum, and 18446744073709551615 is 2^64-1, which fits only an unsigned 64-bit
  // integer, so both of the parser's integer kinds need the range check. Floating point numbers
  // are refused even when whole, as 3.0 is, and are printed without an exponent: 1e20 is written
  // out in full with ".0" and 2.5e-7 becomes 0.00000025.
  const Refusal cases[] = {
      // id: signed 32-bit integers only.
      {R"({"id":3000000000})", "invalid value: integer `3000000000`, expected i32"},
      {R"({"id":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"id":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i32"},
      {R"({"id":1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"id":3.0})", "invalid type: floating point `3.0`, expected i32"},
      {R"({"id":null})", "invalid type: null, expected i32"},
      {R"({"id":"7"})", R"(invalid type: string "7", expected i32)"},
      // Optional texts.
      {R"({"title":5})", "invalid type: integer `5`, expected a string"},
      {R"({"body":-5})", "invalid type: integer `-5`, expected a string"},
      {R"({"sound":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"channelId":[]})", "invalid type: sequence, expected a string"},
      {R"({"iconColor":{}})", "invalid type: map, expected a string"},
      // Booleans: null is not absent for them.
      {R"({"silent":null})", "invalid type: null, expected a boolean"},
      {R"({"ongoing":"x"})", R"(invalid type: string "x", expected a boolean)"},
      {R"({"autoCancel":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"groupSummary":1e20})",
       "invalid type: floating point `100000000000000000000.0`, expected a boolean"},
      {R"({"groupSummary":2.5e-7})",
       "invalid type: floating point `0.00000025`, expected a boolean"},
      {R"({"groupSummary":-0.0})", "invalid type: floating point `-0.0`, expected a boolean"},
      // Hostile texts stay one readable, unambiguous line.
      {R"({"silent":"a\"b\\c"})", R"(invalid type: string "a\"b\\c", expected a boolean)"},
      {R"({"silent":"\u0001</script>\u2028\u2029\n\t\u0000\u007f"})",
       R"(invalid type: string "\u{1}</script>\u{2028}\u{2029}\n\t\0\u{7f}", expected a boolean)"},
      {R"({"silent":"Tom's é 😀"})", R"(invalid type: string "Tom's é 😀", expected a boolean)"},
      // Lists.
      {R"({"inboxLines":"x"})", R"(invalid type: string "x", expected a sequence)"},
      {R"({"inboxLines":null})", "invalid type: null, expected a sequence"},
      {R"({"inboxLines":["a",1]})", "invalid type: integer `1`, expected a string"},
      {R"({"attachments":{}})", "invalid type: map, expected a sequence"},
      {R"({"attachments":[5]})", "invalid type: integer `5`, expected struct Attachment"},
      {R"({"attachments":[{"id":"a"}]})", "missing field `url`"},
      {R"({"attachments":[{"url":"https://x.test/a.png"}]})", "missing field `id`"},
      {R"({"attachments":[{"id":null,"url":"https://x.test/"}]})",
       "invalid type: null, expected a string"},
      {R"({"attachments":[{"id":"a","url":7}]})", "invalid type: integer `7`, expected a string"},
      // extra: a map of anything, but a map.
      {R"({"extra":null})", "invalid type: null, expected a map"},
      {R"({"extra":[1]})", "invalid type: sequence, expected a map"},
      {R"({"extra":"{}"})", R"(invalid type: string "{}", expected a map)"},
      // schedule.
      {R"({"schedule":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"schedule":[]})", "invalid type: sequence, expected string or map"},
      {R"({"schedule":{}})", "invalid value: map, expected map with a single key"},
      {R"({"schedule":{"at":{"date":"2026-12-15T10:00:00Z"},"every":{}}})",
       "invalid value: map, expected map with a single key"},
      {R"({"schedule":{"sometime":{}}})",
       "unknown variant `sometime`, expected one of `at`, `interval`, `every`"},
      {R"({"schedule":"at"})", "invalid type: unit variant, expected struct variant"},
      {R"({"schedule":"soon"})",
       "unknown variant `soon`, expected one of `at`, `interval`, `every`"},
      {R"({"schedule":{"at":5}})",
       "invalid type: integer `5`, expected struct variant Schedule::At"},
      {R"({"schedule":{"at":{}}})", "missing field `date`"},
      {R"({"schedule":{"at":{"date":5}}})", "invalid type: integer `5`, expected a string"},
      {R"({"schedule":{"at":{"date":"2026-02-29T10:00:00Z"}}})",
       R"(invalid value: string "2026-02-29T10:00:00Z", expected an ISO 8601 date and time with a UTC offset)"},
      {R"({"schedule":{"at":{"date":"2026-12-15T10:00:00Z","repeating":null}}})",
       "invalid type: null, expected a boolean"},
      {R"({"schedule":{"interval":{}}})", "missing field `interval`"},
      {R"({"schedule":{"interval":{"interval":null}}})",
       "invalid type: null, expected struct ScheduleInterval"},
      {R"({"schedule":{"interval":{"interval":{"hour":300}}}})",
       "invalid value: integer `300`, expected u8"},
      {R"({"schedule":{"interval":{"interval":{"minute":1.5}}}})",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"schedule":{"every":{"interval":"fortnight","count":2}}})",
       "unknown every kind 'fortnight'"},
      {R"({"schedule":{"every":{"interval":"Two Weeks","count":2}}})",
       "unknown every kind 'Two Weeks'"},
      {R"({"schedule":{"every":{"interval":"TwoWeeks","count":256}}})",
       "invalid value: integer `256`, expected u8"},
      {R"({"schedule":{"every":{"interval":"day","count":-1}}})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"schedule":{"every":{"interval":"day","count":"2"}}})",
       R"(invalid type: string "2", expected u8)"},
      {R"({"schedule":{"every":{"interval":"day"}}})", "missing field `count`"},
      {R"({"schedule":{"every":{"count":1}}})", "missing field `interval`"},
      {R"({"schedule":{"every":{"interval":3,"count":1}}})",
       "invalid type: integer `3`, expected a string"},
      // Neither object nor array: a truthy primitive the shim wrapped and sent as is.
      {"7", "invalid type: integer `7`, expected struct NotificationData"},
      {R"("x")", R"(invalid type: string "x", expected struct NotificationData)"},
      {"true", "invalid type: boolean `true`, expected struct NotificationData"},
      {"null", "invalid type: null, expected struct NotificationData"},
      {"2.5", "invalid type: floating point `2.5`, expected struct NotificationData"},
      // Array form: an empty array counts as length 1.
      {"[]", "invalid length 1, expected struct NotificationData with 20 elements"},
      {"[1]", "invalid length 1, expected struct NotificationData with 20 elements"},
      {array_of(14), "invalid length 14, expected struct NotificationData with 20 elements"},
      {array_of(21), "invalid length 21, expected fewer elements in array"},
      // ...but a bad value before the end is named first.
      {R"([1, null, 5])", "invalid type: integer `5`, expected a string"},
      {R"([1.5])", "invalid type: floating point `1.5`, expected i32"},
      // Decoding stops at the first bad member in the order sent.
      {R"({"title":5,"id":1.5})", "invalid type: integer `5`, expected a string"},
      {R"({"id":1.5,"title":5})", "invalid type: floating point `1.5`, expected i32"},
  };
  // The whole message is compared, so these rows also fix which problem is reported when there are
  // several. In [1, null, 5] the array is too short as well, but the 5 stands where the title
  // belongs and is met first. The last two rows hold the same two bad members in opposite order
  // and expect different messages.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto result = decode(c.json);
    // Must stop here on success, because error() may only be read from a failed result.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(NotificationRecordTest, AttachmentUrlMustBeAbsolute) {
  // Texts that are not a URI with a scheme: plain words, relative references, a host without a
  // scheme, an empty text, an unclosed IPv6 bracket and bare fragments.
  for (std::string url :
       {"not a url", "relative/path.png", "//host/x", "", "http://[::1", "#v2", "/a.png#v2"}) {
    SCOPED_TRACE(url);
    // Built as a value and not as text, so the URL needs no JSON escaping.
    json::value options = {{"attachments", json::array{{{"id", "a"}, {"url", url}}}}};
    auto result = decode_notification(options);
    ASSERT_FALSE(result);
    // The expected text is taken from Boost.URL itself. The decoder has to pass the library's
    // message on unchanged, and the test does not depend on that message's wording.
    EXPECT_EQ(result.error().message, boost::urls::parse_uri(url).error().message());
  }
  // A fragment is allowed, even an empty one as in "a#", and so is a scheme other than http.
  for (std::string url : {"file:///tmp/a.png", "https://x.test/a.png#v2", "https://x.test/a#",
                          "https://x.test/a.png?s=1#frag/with?chars", "asset://localhost/a#b"}) {
    SCOPED_TRACE(url);
    // The extra member "x" shows that unknown members of an attachment are ignored.
    json::value options = {{"attachments", json::array{{{"id", "a"}, {"url", url}, {"x", 1}}}}};
    auto ok = decode_notification(options);
    ASSERT_TRUE(ok) << ok.error().message;
    // The URL is kept exactly as sent, fragment included, and not rewritten into a normal form.
    EXPECT_EQ(ok->attachments, (std::vector<Attachment>{{"a", url}}));
  }
}

TEST(NotificationRecordTest, DecodesTheObjectForm) {
  // Sets each known member, with null for schedule and largeIcon, and adds members the record does
  // not have. "Title" is the telling one: names are matched by exact case, since a match with
  // "title" would refuse the 5 as not being a string. The id is the lowest value a signed 32-bit
  // integer can hold.
  auto result = decode(R"({
    "id": -2147483648, "channelId": "c", "title": "", "body": "B", "schedule": null,
    "largeBody": "lb", "summary": "s", "actionTypeId": "a", "group": "g", "groupSummary": true,
    "sound": "Mail", "inboxLines": ["one", "two"], "icon": "i", "largeIcon": null,
    "iconColor": "#fff", "attachments": [{"id": "p", "url": "https://x.test/p.png"}],
    "extra": {"k": [1, {"n": null}]}, "ongoing": true, "autoCancel": true, "silent": false,
    "tag": 5, "data": {"x": [1]}, "requireInteraction": "yes", "Title": 5
  })");
  ASSERT_TRUE(result) << result.error().message;
  const auto& n = *result;
  EXPECT_EQ(n.id, -2147483648);
  EXPECT_EQ(n.channel_id, "c");
  EXPECT_EQ(n.title, "");  // present, even though empty
  EXPECT_EQ(n.body, "B");
  // A null schedule decodes as no schedule, the same as leaving the member out; largeIcon below
  // follows the same rule.
  EXPECT_FALSE(n.schedule);
  EXPECT_EQ(n.large_body, "lb");
  EXPECT_EQ(n.summary, "s");
  EXPECT_EQ(n.action_type_id, "a");
  EXPECT_EQ(n.group, "g");
  EXPECT_TRUE(n.group_summary);
  EXPECT_EQ(n.sound, "Mail");
  EXPECT_EQ(n.inbox_lines, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(n.icon, "i");
  EXPECT_FALSE(n.large_icon);
  EXPECT_EQ(n.icon_color, "#fff");
  EXPECT_EQ(n.attachments, (std::vector<Attachment>{{"p", "https://x.test/p.png"}}));
  // Checked before at(), which throws when the key is missing.
  ASSERT_EQ(n.extra.size(), 1u);
  // Values inside "extra" stay as JSON, nested nulls included; they are not turned into text or
  // dropped.
  EXPECT_EQ(n.extra.at("k"), parse(R"([1, {"n": null}])"));
  EXPECT_TRUE(n.ongoing);
  EXPECT_TRUE(n.auto_cancel);
  EXPECT_FALSE(n.silent);
}

TEST(NotificationRecordTest, AbsentMembersTakeTheirDefaults) {
  // Both payloads must give the same record: for the optional texts and the schedule, null means
  // absent.
  for (const char* text : {"{}", R"({"title":null,"body":null,"sound":null,"schedule":null})"}) {
    SCOPED_TRACE(text);
    auto result = decode(text);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_FALSE(result->title);
    EXPECT_FALSE(result->body);
    EXPECT_FALSE(result->sound);
    EXPECT_FALSE(result->schedule);
    EXPECT_TRUE(result->inbox_lines.empty());
    EXPECT_TRUE(result->attachments.empty());
    EXPECT_TRUE(result->extra.empty());
    // One check for four flags; it fails as soon as one of them is true.
    EXPECT_FALSE(result->group_summary || result->ongoing || result->auto_cancel || result->silent);
  }
}

TEST(NotificationRecordTest, DecodesTheArrayFormByPosition) {
  // 15 is the shortest array accepted, against the refusal of 14 above, and 20 fills each
  // position. 16 adds attachments alone, an empty list.
  for (std::size_t count : {15u, 16u, 20u}) {
    SCOPED_TRACE(count);
    auto result = decode(array_of(count));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->id, 1);
    EXPECT_EQ(result->title, "T");
    EXPECT_EQ(result->body, "B");
    EXPECT_TRUE(result->group_summary);
    EXPECT_EQ(result->sound, "Mail");
    EXPECT_EQ(result->inbox_lines, std::vector<std::string>{"l"});
    // Positions 15 to 19 default when left out.
    EXPECT_EQ(result->ongoing, count > 17);
    // silent is at position 19, so of the three lengths only 20 reaches it. The table holds true
    // there, which tells a value that was read from the false default. ongoing, at position 17,
    // works the same way.
    EXPECT_EQ(result->silent, count > 19);
  }
}

TEST(NotificationRecordTest, DecodesSchedules) {
  // "at" with a fraction, an offset other than Z and one of its two optional flags.
  auto at =
      decode(R"({"schedule":{"at":{"date":"2026-12-15T10:00:00.000+03:00","repeating":true}}})");
  ASSERT_TRUE(at) << at.error().message;
  // The schedule is optional inside the record, so it must be present before the next line reaches
  // through it.
  ASSERT_TRUE(at->schedule);
  const auto& a = std::get<Schedule::At>(at->schedule->value);
  // 10:00 at +03:00 is 07:00 UTC. The instant is stored in UTC and the offset is kept beside it as
  // 3*60 = 180 minutes.
  EXPECT_EQ(a.date.instant, sys_days{2026y / December / 15} + 7h);
  EXPECT_EQ(a.date.offset_minutes, 180);
  EXPECT_TRUE(a.repeating);
  // Left out of the payload, so it takes its default, false.
  EXPECT_FALSE(a.allow_while_idle);

  // Kinds match whatever their case. The last spelling needs Unicode lower-casing: an ASCII-only
  // routine would leave the Kelvin sign as it is and refuse the word.
  for (const char* kind : {"TwoWeeks", "twoweeks", "TWOWEEKS", "twoWeeks",
                           "TWOWEE\u212AS" /* Kelvin sign lowers to k */}) {
    SCOPED_TRACE(kind);
    // In a Boost.JSON initializer list, a list made up of pairs that each start with a string
    // becomes an object, so these braces build nested objects and not arrays.
    auto every = decode_notification(
        json::value{{"schedule", {{"every", {{"interval", kind}, {"count", 2}}}}}});
    ASSERT_TRUE(every) << every.error().message;
    // Compares the variant as a whole: the alternative, the kind, the count, and the idle flag,
    // which was not sent and so is false.
    EXPECT_EQ(every->schedule->value,
              (decltype(Schedule::value){Schedule::Every{ScheduleEvery::TwoWeeks, 2, false}}));
  }
  // 255 is the highest count that fits u8; the refusal table has 256 and -1 just outside the
  // range.
  auto count_edges =
      decode(R"({"schedule":{"every":{"interval":"second","count":255,"allowWhileIdle":true}}})");
  ASSERT_TRUE(count_edges) << count_edges.error().message;
  EXPECT_EQ(std::get<Schedule::Every>(count_edges->schedule->value),
            (Schedule::Every{ScheduleEvery::Second, 255, true}));

  // An hour of 0 is a set value and must not be taken for a missing one. A null day counts as left
  // out.
  auto interval =
      decode(R"({"schedule":{"interval":{"interval":{"hour":0,"minute":255,"day":null}}}})");
  ASSERT_TRUE(interval) << interval.error().message;
  // Starts with its fields at their defaults, so the comparison also proves that the members not
  // sent, and the null day, stayed untouched.
  ScheduleInterval expected;
  expected.hour = 0;
  expected.minute = 255;
  EXPECT_EQ(std::get<Schedule::Interval>(interval->schedule->value).interval, expected);
}

// Depth of `{"a":` nesting inside "extra" (extra's own object is level 1).
std::string nested_extra(std::size_t depth) {
  // The layers alternate between object and array, so both kinds must count toward the limit. A
  // depth of 2 gives {"extra":{"k":{"a":null}}}, and 3 puts an array inside that:
  // {"extra":{"k":{"a":[null]}}}.
  std::string open, close;
  for (std::size_t i = 1; i < depth; ++i) {
    open += (i % 2 ? "{\"a\":" : "[");
    // Closers are put in front, so the layer opened last is closed first.
    close.insert(0, i % 2 ? "}" : "]");
  }
  return R"({"extra":{"k":)" + open + "null" + close + "}}";
}

TEST(NotificationRecordTest, ExtraTakesDeepNestingButNotWithoutBound) {
  // 512 is the deepest nesting accepted; 513, in the second loop, is the first refused.
  for (std::size_t depth : {2u, 128u, 129u, 512u}) {
    SCOPED_TRACE(depth);
    auto result = decode(nested_extra(depth));
    EXPECT_TRUE(result) << result.error().message;
  }
  // 5000 levels still fit the 10000 allowed by the parse helper, so this refusal comes from the
  // decoder.
  for (std::size_t depth : {513u, 5000u}) {
    SCOPED_TRACE(depth);
    auto result = decode(nested_extra(depth));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message,
              "recursion limit exceeded: `extra` nests deeper than 512 levels");
  }
}

TEST(NotificationRecordTest, AbsentIdIsRandomAcrossTheWholeRange) {
  // 64 draws all from one half of the range would mean the sign bit never varies.
  bool negative = false, positive = false;
  // With an even spread, the chance that 64 draws all have the same sign is 2 in 2^64, so a
  // failure here points to the generator and not to bad luck.
  for (int i = 0; i < 64; ++i) {
    auto n = decode("{}");
    ASSERT_TRUE(n);
    (n->id < 0 ? negative : positive) = true;
  }
  EXPECT_TRUE(negative && positive);
}

// A text and what it must parse to. An empty instant means the text must be refused, and the other
// two fields are then not looked at.
struct DateCase {
  std::string text;
  std::optional<sys_seconds> instant;
  std::uint32_t nanoseconds = 0;
  std::int32_t offset = 0;
};

TEST(DateTimeTest, ParsesOnlyFullDateTimesWithOffset) {
  const auto dec15 = sys_days{2026y / December / 15};
  // The instant holds whole UTC seconds, with the fraction kept apart as nanoseconds: ".5" is
  // 500000000. The offset is subtracted, so 10:00 at -02:30 is 12:30 UTC, and 00:30 at +01:00
  // falls on the day before, at 23:30. Refused are dates that don't exist, an hour of 24, a second
  // of 60, more than nine fraction digits, an offset without its colon, text after the end, and
  // digits outside ASCII such as a full-width 2.
  const DateCase cases[] = {
      {"2026-12-15T10:00:00.000Z", dec15 + 10h, 0, 0},
      {"2026-12-15T10:00:00Z", dec15 + 10h, 0, 0},
      {"2026-12-15t10:00:00z", dec15 + 10h, 0, 0},
      {"2026-12-15T10:00:00+03:00", dec15 + 7h, 0, 180},
      {"2026-12-15T10:00:00-02:30", dec15 + 12h + 30min, 0, -150},
      {"2026-12-15T00:30:00+01:00", dec15 - 30min, 0, 60},
      {"2026-12-15T10:00:00.5Z", dec15 + 10h, 500000000, 0},
      {"2026-12-15T10:00:00.123456789Z", dec15 + 10h, 123456789, 0},
      {"2024-02-29T23:59:59Z", sys_days{2024y / February / 29} + 23h + 59min + 59s, 0, 0},
      {"0000-01-01T00:00:00Z", sys_days{year{0} / January / 1}, 0, 0},
      {"2025-02-29T00:00:00Z", std::nullopt},
      {"2026-13-01T00:00:00Z", std::nullopt},
      {"2026-12-00T00:00:00Z", std::nullopt},
      {"2026-12-15T24:00:00Z", std::nullopt},
      {"2026-12-15T10:60:00Z", std::nullopt},
      {"2026-12-15T10:00:60Z", std::nullopt},
      {"2026-12-15 10:00:00Z", std::nullopt},
      {"2026-12-15T10:00:00", std::nullopt},
      {"2026-12-15T10:00Z", std::nullopt},
      {"2026-12-15", std::nullopt},
      {"2026-12-15T10:00:00.Z", std::nullopt},
      {"2026-12-15T10:00:00.1234567890Z", std::nullopt},
      {"2026-12-15T10:00:00+0300", std::nullopt},
      {"2026-12-15T10:00:00+03", std::nullopt},
      {"2026-12-15T10:00:00+24:00", std::nullopt},
      {"2026-12-15T10:00:00Z ", std::nullopt},
      {"+2026-12-15T10:00:00Z", std::nullopt},
      {"2026-1-15T10:00:00Z", std::nullopt},
      {"２026-12-15T10:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_date_time(c.text);
    // Fatal on purpose: past this line both sides agree on whether there is an instant, so the
    // dereference of c.instant below is valid.
    ASSERT_EQ(parsed.has_value(), c.instant.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->instant, *c.instant);
    EXPECT_EQ(parsed->nanoseconds, c.nanoseconds);
    EXPECT_EQ(parsed->offset_minutes, c.offset);
  }
}

}  // namespace
}  // namespace zunelo::notification
