/*
 * Checks what a page gets back from the window commands, using a backend whose windows, monitors
 * and cursor the cases fill in by hand. A case creates a window through app_, calls a command by
 * name from some window, and compares the JSON answer or the refusal. Facts that belong to the
 * entry, such as the title, theme and the resizable flag, are set before create_window; live
 * state, such as geometry and focus, is written to the backend's window afterwards. Actions are
 * checked by the counts and lists the backend keeps.
 */
#include "app/commands/window_commands.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "platform/geometry.hpp"
#include "support/group_call.hpp"
#include "support/invoke_response_printer.hpp"
#include "support/window_entry.hpp"

namespace zunelo::app {
namespace {

using bridge::InvokeResponse;
using testing::expect_json;

// The commands that read one fact of a window.
const char* const kQueries[] = {
    "inner_size",         "outer_size",      "inner_position", "outer_position",  "scale_factor",
    "is_fullscreen",      "is_minimized",    "is_maximized",   "is_focused",      "is_visible",
    "is_decorated",       "is_resizable",    "is_maximizable", "is_minimizable",  "is_closable",
    "is_always_on_top",   "is_enabled",      "theme",          "current_monitor", "primary_monitor",
    "available_monitors", "cursor_position",
};

// The monitors stand side by side: the left one covers x from 0 to 1919, the right one from 1920
// to 4479. Their work areas differ from the full areas in different ways, 32 pixels off the top of
// one and 40 off the bottom of the other, so an answer that mixed up the two rectangles would
// show.
const platform::Monitor kLeft{"DP-1", {0, 0, 1920, 1080}, {0, 32, 1920, 1048}, 1.0};
const platform::Monitor kRight{"HDMI-1", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 1.25};
// The same monitors as JSON, written out by hand: a change to kLeft or kRight has to be made here
// too.
constexpr const char* kLeftJson =
    R"({"name":"DP-1","position":{"x":0,"y":0},"size":{"width":1920,"height":1080},)"
    R"("workArea":{"position":{"x":0,"y":32},"size":{"width":1920,"height":1048}},)"
    R"("scaleFactor":1.0})";
constexpr const char* kRightJson =
    R"({"name":"HDMI-1","position":{"x":1920,"y":0},"size":{"width":2560,"height":1440},)"
    R"("workArea":{"position":{"x":1920,"y":0},"size":{"width":2560,"height":1400}},)"
    R"("scaleFactor":1.25})";

WindowEntry entry(std::string label) {
  return testing::incognito_entry(std::move(label));
}

// Starts each case with two monitors, the left one primary, and one open window, "main", which is
// the usual caller.
class WindowCommandsTest : public testing::GroupCallTest {
 protected:
  WindowCommandsTest()
      : GroupCallTest([](App& app) { return window_group(app, {}); },
                      testing::Answered::OnTheLoop) {
    backend_.primary = kLeft;
    backend_.all_monitors = {kLeft, kRight};
    EXPECT_TRUE(app_.create_window(entry("main")));
  }
};

TEST_F(WindowCommandsTest, QueriesReadTheLabelledWindowOrTheCallersOwn) {
  // The title carries quotes and a closing script tag to pin the escaping: quotes come back with a
  // backslash, while the slash and angle brackets come back as they are.
  WindowEntry side = entry("side");
  side.title = R"(Pedidos "novos" </script>)";
  side.decorations = side.resizable = side.maximizable = side.minimizable = side.closable = false;
  side.always_on_top = true;
  side.theme = Theme::Dark;
  ASSERT_TRUE(app_.create_window(side));
  // Has to be a reference: the values must land in the backend's own window, not in a copy.
  auto& w = backend_.window("side");
  // Fractions are there to pin the rounding to whole pixels: 2010.4 gives 2010, 20.6 gives 21 and
  // -30.6 gives -31. A half goes away from zero, so 809.5 gives 810. The scale of 1.5 is reported
  // but not applied to sizes or positions.
  w.inner = {2010.4, 20.6, 799.6, 600.2};
  w.outer = {2000.2, -30.6, 809.5, 640};  // centred on the right-hand monitor
  w.scale = 1.5;
  w.fullscreen = w.minimized = w.maximized = w.focused = true;
  w.visible = false;
  // A negative half rounds away from zero as well: -7.5 gives -8, where rounding up would give -7.
  backend_.cursor = {1920.4, -7.5};

  // The label names the window; without one (or with null) the call is about the caller's.
  expect_answers_about_side({
      {"inner_size", R"({"width":800,"height":600})"},
      {"outer_size", R"({"width":810,"height":640})"},
      {"inner_position", R"({"x":2010,"y":21})"},
      {"outer_position", R"({"x":2000,"y":-31})"},
      {"scale_factor", "1.5"},
      {"is_fullscreen", "true"},
      {"is_minimized", "true"},
      {"is_maximized", "true"},
      {"is_focused", "true"},
      {"is_visible", "false"},
      {"is_decorated", "false"},
      {"is_resizable", "false"},
      {"is_maximizable", "false"},
      {"is_minimizable", "false"},
      {"is_closable", "false"},
      {"is_always_on_top", "true"},
      {"is_enabled", "true"},
      {"theme", R"("dark")"},
      {"title", R"("Pedidos \"novos\" </script>")"},
      {"current_monitor", kRightJson},
      {"primary_monitor", kLeftJson},
      {"available_monitors", std::string("[") + kLeftJson + "," + kRightJson + "]"},
      {"cursor_position", R"({"x":1920,"y":-8})"},
      {"get_all_windows", R"(["main","side"])"},
  });
}

TEST_F(WindowCommandsTest, ThemeIsTheWindowsOwnElseTheDesktops) {
  struct Case {
    std::optional<Theme> theme;
    bool desktop_dark;
    const char* expected;
  };
  // The window's own theme is tried against the opposite desktop both ways, so an answer that
  // merely followed the desktop would fail the last two rows.
  const Case cases[] = {{std::nullopt, false, R"("light")"},
                        {std::nullopt, true, R"("dark")"},
                        {Theme::Light, true, R"("light")"},
                        {Theme::Dark, false, R"("dark")"}};
  int n = 0;
  for (const auto& c : cases) {
    // Windows of earlier rows stay open, so each row needs a label of its own, w0 to w3.
    WindowEntry e = entry("w" + std::to_string(n++));
    e.theme = c.theme;
    ASSERT_TRUE(app_.create_window(e));
    // Set after the window exists, so the desktop's theme has to be read at the time of the call:
    // in the second row the window is created while the desktop is still light, and the answer
    // must be dark.
    backend_.dark = c.desktop_dark;
    expect_json(call(e.label, "theme", "{}"), c.expected);
  }
}

TEST_F(WindowCommandsTest, MonitorFromPointTakesTheMonitorHoldingThePoint) {
  struct Case {
    const char* payload;
    std::string expected;
  };
  // A monitor holds its left and top edges but not its right and bottom ones, so no point falls on
  // two. 4480 is 1920 + 2560, the first column past the right-hand monitor, and 1080 the first row
  // below the left-hand one.
  const Case cases[] = {
      {R"({"x":1919,"y":1079})", kLeftJson},
      {R"({"x":1920,"y":0})", kRightJson},  // an edge belongs to the monitor it starts
      {R"({"x":2000.5,"y":3.25})", kRightJson},
      {R"({"x":-1,"y":0})", "null"},
      {R"({"x":4480,"y":10})", "null"},
      {R"({"x":100,"y":1080})", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    expect_json(call("main", "monitor_from_point", c.payload), c.expected);
  }
}

TEST_F(WindowCommandsTest, MonitorFromPointRefusesMissingOrNonNumericCoordinates) {
  // A refusal reads prefix, key, command, reason, and the key named is the first that failed.
  const std::string prefix = "invalid args `";
  const std::string command = "` for command `monitor_from_point`: ";
  struct Case {
    bridge::Body body;
    std::string error;
  };
  // The order of checking shows in the answers: with both coordinates wrong, x is the one named,
  // and a bytes body already fails on the label. A null coordinate counts as a wrong type, not as
  // a missing key.
  const Case cases[] = {
      {boost::json::parse(R"({"y":1})"),
       prefix + "x" + command + "command monitor_from_point missing required key x"},
      {boost::json::parse(R"({"x":1})"),
       prefix + "y" + command + "command monitor_from_point missing required key y"},
      {boost::json::parse(R"({"x":"1","y":1})"),
       prefix + "x" + command + "invalid type: expected a number"},
      {boost::json::parse(R"({"x":1,"y":null})"),
       prefix + "y" + command + "invalid type: expected a number"},
      {boost::json::parse(R"({"x":true,"y":[1]})"),
       prefix + "x" + command + "invalid type: expected a number"},
      {bridge::Bytes{"\x01\x02"},
       prefix + "label" + command +
           "command monitor_from_point expected a value for key label but the IPC call used a "
           "bytes payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(call_with("main", "monitor_from_point", c.body), InvokeResponse::error(c.error));
  }
}

TEST_F(WindowCommandsTest, WithoutMonitorsTheMonitorQueriesAnswerNothing) {
  // The window keeps a real outer rectangle, so a null current monitor comes from the empty list
  // and not from a window without a size. The list itself is answered as [] and not null, so a
  // page can still loop over it.
  backend_.primary.reset();
  backend_.all_monitors.clear();
  backend_.window("main").outer = {0, 0, 800, 600};
  expect_json(call("main", "current_monitor", "{}"), "null");
  expect_json(call("main", "primary_monitor", "{}"), "null");
  expect_json(call("main", "available_monitors", "{}"), "[]");
  expect_json(call("main", "monitor_from_point", R"({"x":0,"y":0})"), "null");
}

TEST_F(WindowCommandsTest, QueriesRefuseAnUnknownLabelAndALabelThatIsNotAString) {
  // This label did name a window once, so the refusal must also hold for a window that has since
  // been destroyed.
  ASSERT_TRUE(app_.create_window(entry("gone")));
  backend_.destroy_window(backend_.id_of("gone"));
  // Even queries whose answer is the same for all windows, such as cursor_position, refuse a wrong
  // label.
  for (const char* command : kQueries) {
    SCOPED_TRACE(command);
    for (const auto& payload : labels_naming_nothing("gone"))
      EXPECT_EQ(call("main", command, payload), InvokeResponse::error("window not found"))
          << payload;
    expect_label_text_only(command);
  }
  EXPECT_TRUE(backend_.window("main").alive);
}

TEST_F(WindowCommandsTest, DraggingAndDestroyingActOnTheLabelledWindow) {
  ASSERT_TRUE(app_.create_window(entry("side")));
  // One drag is asked for by label from another window and one by the window itself; both must
  // count for side, hence 2 there and 0 for main.
  expect_json(call("main", "start_dragging", R"({"label":"side"})"), "null");
  expect_json(call("side", "start_dragging", "{}"), "null");
  EXPECT_EQ(backend_.window("side").drags, 2);
  EXPECT_EQ(backend_.window("main").drags, 0);

  expect_json(call("main", "destroy", R"({"label":"side"})"), "null");
  EXPECT_EQ(backend_.destroyed, std::vector{backend_.id_of("side")});
  EXPECT_EQ(app_.window_labels(), std::vector<std::string>{"main"});
  // Destroying one window while another is open must not ask the app to exit.
  EXPECT_FALSE(backend_.exit_code);
}

// A double click on a drag region toggles the maximized state only where the window may be
// maximized at all: it needs both the maximize control and a resizable frame.
TEST_F(WindowCommandsTest, ToggleMaximizeOnlyForAMaximizableResizableWindow) {
  struct Case {
    bool maximizable, resizable, toggles;
  };
  const Case cases[] = {
      {true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
  int n = 0;
  for (const auto& c : cases) {
    WindowEntry e = entry("w" + std::to_string(n++));
    e.maximizable = c.maximizable;
    e.resizable = c.resizable;
    ASSERT_TRUE(app_.create_window(e));
    expect_json(call(e.label, "internal_toggle_maximize", "{}"), "null");
    // The state alone would not tell no toggle from two, since both end up not maximized, so the
    // count is checked as well.
    expect_json(call(e.label, "is_maximized", "{}"), c.toggles ? "true" : "false");
    EXPECT_EQ(backend_.window(e.label).maximize_toggles, c.toggles ? 1 : 0) << e.label;
  }
  // The main window as configured is not maximizable.
  WindowEntry main_like = build_context()->config.app.windows.front();
  // Takes a label of its own to stay apart from the windows already open here, and is otherwise
  // the configured window but for incognito.
  main_like.label = "configured";
  main_like.incognito = true;
  ASSERT_TRUE(app_.create_window(main_like));
  expect_json(call("configured", "internal_toggle_maximize", "{}"), "null");
  EXPECT_EQ(backend_.window("configured").maximize_toggles, 0);
}

// The page's setters and other window methods are not this group's: the call is refused as
// not found before it reaches a handler.
TEST_F(WindowCommandsTest, SettersAndUnknownNamesAreNotClaimed) {
  // The last three names pin that matching is exact: an empty name, other case and a trailing
  // space are not claimed.
  for (const char* command :
       {"set_title", "set_size", "set_position", "set_fullscreen", "set_theme", "close", "maximize",
        "minimize", "show", "hide", "center", "create", "", "INNER_SIZE", "inner_size "})
    EXPECT_FALSE(group_.handles(command)) << command;
}

// A label naming no window is refused by the actions as by the queries, so that a page can tell
// that its call missed rather than being told it worked.
TEST_F(WindowCommandsTest, EveryCommandRefusesAnUnknownLabel) {
  // None of these is in kQueries, so the loop over the queries does not cover them. For destroy it
  // matters most: a wrong label must not fall back to the caller's own window.
  for (const char* command : {"title", "start_dragging", "internal_toggle_maximize", "destroy"}) {
    EXPECT_EQ(call("main", command, R"({"label":"nobody"})"),
              InvokeResponse::error("window not found"))
        << command;
  }
}

}  // namespace
}  // namespace zunelo::app
