#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>

#include "app/app.hpp"
#include "app/commands/stock_commands.hpp"
#include "support/group_call.hpp"
#include "support/invoke_response_printer.hpp"
#include "support/window_entry.hpp"

namespace zunelo::app {
namespace {

using bridge::InvokeResponse;
using testing::expect_json;

const char* const kCommands[] = {"get_all_webviews", "webview_position", "webview_size",
                                 "internal_toggle_devtools"};

class WebviewGroupTest : public testing::GroupCallTest {
 protected:
  WebviewGroupTest() : GroupCallTest(webview_group, testing::Answered::OnTheLoop) {
    EXPECT_TRUE(app_.create_window(testing::incognito_entry("main")));
    EXPECT_TRUE(app_.create_window(testing::incognito_entry("side")));
    backend_.window("main").inner = {0, 0, 1024, 768};
    backend_.window("side").inner = {1930.2, 40.7, 799.6, 600.5};
  }
};

TEST_F(WebviewGroupTest, CommandsAnswerForTheLabelledWebviewOrTheCallersOwn) {
  // The web view fills its window: at its origin, the window's inner size in whole pixels.
  expect_answers_about_side({
      {"get_all_webviews",
       R"([{"label":"main","windowLabel":"main"},{"label":"side","windowLabel":"side"}])"},
      {"webview_position", R"({"x":0,"y":0})"},
      {"webview_size", R"({"width":800,"height":601})"},
      {"internal_toggle_devtools", "null"},
  });
  expect_json(call("side", "webview_size", R"({"label":"main"})"),
              R"({"width":1024,"height":768})");
}

// A label naming no web view is refused, so that a page can tell that its call missed rather
// than read a size or a position of nothing; the list does not depend on one.
TEST_F(WebviewGroupTest, ALabelNamingNoWebviewIsRefusedAndOneThatIsNotAStringToo) {
  backend_.destroy_window(backend_.id_of("side"));
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    for (const auto& payload : labels_naming_nothing("side")) {
      if (command == std::string_view("get_all_webviews"))
        expect_json(call("main", command, payload), R"([{"label":"main","windowLabel":"main"}])");
      else
        EXPECT_EQ(call("main", command, payload), InvokeResponse::error("webview not found"))
            << payload;
    }
    expect_label_text_only(command);
  }
  EXPECT_TRUE(backend_.window("main").alive);
}

}  // namespace
}  // namespace zunelo::app
