/*
 * Checks that a ResourceTable gives each added image an id of its own, and that a closed image can
 * be neither read nor closed again.
 */
#include "app/commands/resource_table.hpp"

#include <gtest/gtest.h>

namespace zunelo::app {
namespace {

TEST(ResourceTableTest, IdsAreNotReusedAndClosedImagesAreGone) {
  ResourceTable table;
  const auto first = table.add({{1, 2, 3, 4}, 1, 1});
  const auto second = table.add({{5, 6, 7, 8, 9, 10, 11, 12}, 2, 1});
  EXPECT_NE(first, second);
  ASSERT_TRUE(table.image(second));
  EXPECT_EQ(table.image(second)->width, 2u);
  EXPECT_EQ(table.image(second)->rgba.size(), 8u);
  EXPECT_TRUE(table.close(first));
  EXPECT_FALSE(table.close(first));
  EXPECT_FALSE(table.image(first));
  // Added after `first` was closed, when a table that recycled ids could return it.
  const auto third = table.add({{}, 0, 0});
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
}

}  // namespace
}  // namespace zunelo::app
