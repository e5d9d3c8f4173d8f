/*
 * Checks that without_button takes a named button out of a layout text of comma-separated names
 * and colons, and leaves the other names in their order.
 */
#include "base/button_layout.hpp"

#include <gtest/gtest.h>

namespace zunelo {
namespace {

struct LayoutCase {
  const char* layout;
  const char* expected;
};

class WithoutMaximize : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(WithoutMaximize, DropsEveryMaximizeAndKeepsTheRest) {
  EXPECT_EQ(without_button(GetParam().layout, "maximize"), GetParam().expected);
}

// A removed name takes one comma with it, but an empty slot that was already there stays:
// minimize,,maximize has three slots and keeps two, which gives a trailing comma. Colons are kept
// even when nothing is left around them.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WithoutMaximize,
    ::testing::Values(LayoutCase{"menu:minimize,maximize,close", "menu:minimize,close"},
                      LayoutCase{"close,minimize,maximize:", "close,minimize:"},
                      LayoutCase{"maximize:close", ":close"}, LayoutCase{":maximize", ":"},
                      LayoutCase{"maximize,maximize:maximize", ":"},
                      LayoutCase{"appmenu:close", "appmenu:close"},  // GNOME's default
                      LayoutCase{"menu:close,maximize,icon", "menu:close,icon"}, LayoutCase{"", ""},
                      // Only the whole name counts; anything unknown is GTK's to ignore.
                      LayoutCase{"maximized:maximize2,xmaximize", "maximized:maximize2,xmaximize"},
                      LayoutCase{"minimize,,maximize", "minimize,"},
                      LayoutCase{"a:b:maximize", "a:b:"}));

}  // namespace
}  // namespace zunelo
