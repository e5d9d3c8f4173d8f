/*
 * Checks that a Result holds either a value or the message that fail formats from its arguments.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

namespace zunelo {
namespace {

Result<int> half(int n) {
  if (n % 2) return fail("{} is odd", n);
  return n / 2;
}

TEST(ResultTest, CarriesValueOrError) {
  EXPECT_EQ(*half(4), 2);
  auto odd = half(3);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, "3 is odd");
}

}  // namespace
}  // namespace zunelo
