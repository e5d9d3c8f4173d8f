/*
 * Checks the filling of __FILL_NAME__ marks in a text, and the listing of their names. Filling is
 * strict both ways: a mark without a value and a value without a mark are errors, as are two
 * values for one name and a mark that is started but not well formed. Errors are compared by their
 * full message, so the wording and the byte offset are part of what is tested.
 */
#include "base/placeholders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunelo {
namespace {

TEST(PlaceholdersTest, FillsEveryPlaceholderOrFailsNamingWhatDoesNotFit) {
  struct Row {
    std::string text;
    std::vector<FillValue> values;
    std::string filled;  // empty: fails with `error`
    std::string error;
  };
  // In __FILL_X____FILL_Y__ the name X ends at the first double underscore, and the next mark
  // starts right behind it. Names take capitals, digits and single underscores, so a lower-case
  // letter, a space or an empty name is malformed. Offsets count bytes from 0: __FILL_X__ is 10
  // bytes and a space follows, so a mark begun after it is reported at byte 11.
  const std::vector<Row> rows = {
      {"a __FILL_X__ b", {{"X", "1"}}, "a 1 b", ""},
      {"__FILL_X____FILL_Y__", {{"Y", "2"}, {"X", "1"}}, "12", ""},
      {"__FILL_X__ and __FILL_X__", {{"X", "<v>"}}, "<v> and <v>", ""},
      {"__FILL_PATH_SEP_2__;", {{"PATH_SEP_2", "/"}}, "/;", ""},
      // The name ends at the first "__": the underscore after it is text.
      {"__FILL_A___", {{"A", "1"}}, "1_", ""},
      {"no placeholder", {}, "no placeholder", ""},
      {"", {}, "", ""},
      // Look-alikes that are not our form stay text.
      {"{{url}} __TEMPLATE_x__ __FIL_X__ _FILL_X__",
       {},
       "{{url}} __TEMPLATE_x__ __FIL_X__ _FILL_X__",
       ""},
      // A value is put in once and never scanned again.
      {"<p>__FILL_URL__</p><i>__FILL_PROBLEM__</i>",
       {{"URL", "http://h/?__FILL_PROBLEM__=__FILL_URL__"}, {"PROBLEM", "unreachable"}},
       "<p>http://h/?__FILL_PROBLEM__=__FILL_URL__</p><i>unreachable</i>",
       ""},
      {"__FILL_X__", {{"X", "__FILL_Y"}}, "__FILL_Y", ""},
      {"__FILL_X__", {{"X", std::string("a\0b", 3)}}, std::string("a\0b", 3), ""},

      {"a __FILL_X__ __FILL_Y__", {{"X", "1"}}, "", "no value for placeholder __FILL_Y__"},
      {"a __FILL_X__", {{"X", "1"}, {"Z", "2"}}, "", "the text has no placeholder __FILL_Z__"},
      {"a", {{"x", "1"}}, "", "the text has no placeholder __FILL_x__"},
      {"__FILL_X__", {{"X", "1"}, {"X", "2"}}, "", "two values for placeholder __FILL_X__"},
      {"ab __FILL_X", {{"X", "1"}}, "", "malformed placeholder at byte 3"},
      {"__FILL_x__", {{"x", "1"}}, "", "malformed placeholder at byte 0"},
      {"__FILL___", {}, "", "malformed placeholder at byte 0"},
      {"__FILL_X_ __", {{"X", "1"}}, "", "malformed placeholder at byte 0"},
      {"__FILL_X__ __FILL_", {{"X", "1"}}, "", "malformed placeholder at byte 11"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    auto filled = fill_placeholders(row.text, row.values);
    // The branch looks at error and not at filled, because the empty text correctly fills to an
    // empty string.
    if (row.error.empty()) {
      ASSERT_TRUE(filled) << filled.error().message;
      EXPECT_EQ(*filled, row.filled);
    } else {
      ASSERT_FALSE(filled) << *filled;
      EXPECT_EQ(filled.error().message, row.error);
    }
  }
}

TEST(PlaceholdersTest, NamesEachOnceInTheOrderTheyFirstAppear) {
  // B comes before A because it appears first, and its second use adds nothing.
  EXPECT_EQ(placeholder_names("__FILL_B__ __FILL_A__ __FILL_B__ {{C}}").value(),
            (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(placeholder_names("plain").value(), std::vector<std::string>{});
  // One malformed mark fails the whole listing, even though A before it was good.
  auto malformed = placeholder_names("__FILL_A__ __FILL_b__");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().message, "malformed placeholder at byte 11");
}

}  // namespace
}  // namespace zunelo
