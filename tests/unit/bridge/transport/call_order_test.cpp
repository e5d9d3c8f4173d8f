/*
 * Checks that CallOrder runs the calls of one document in the order they entered, whatever the
 * order in which they become ready. enter takes a place in the document's line, ready hands over
 * the function for that place, and a function runs inside ready as soon as nothing earlier is
 * outstanding.
 */
#include "bridge/transport/call_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunelo::bridge {
namespace {

TEST(CallOrderTest, ACallRunsAfterTheEarlierCallsOfItsDocumentOnly) {
  CallOrder order;
  std::vector<std::string> ran;
  auto record = [&](const std::string& name) { return [&ran, name] { ran.push_back(name); }; };
  auto a1 = order.enter("a");
  auto a2 = order.enter("a");
  auto b1 = order.enter("b");
  EXPECT_FALSE(order.empty("a"));

  order.ready(a2, record("a2"));  // waits for a1
  order.ready(b1, record("b1"));  // another document: nothing to wait for
  EXPECT_EQ(ran, (std::vector<std::string>{"b1"}));
  EXPECT_TRUE(order.empty("b"));

  order.ready(a1, record("a1"));
  EXPECT_EQ(ran, (std::vector<std::string>{"b1", "a1", "a2"}));
  EXPECT_TRUE(order.empty("a"));
}

TEST(CallOrderTest, ACallThatHandsInAnotherOneRunsBeforeIt) {
  CallOrder order;
  std::vector<int> ran;
  auto first = order.enter("a");
  auto second = order.enter("a");
  order.ready(second, [&] { ran.push_back(2); });
  // Running 1 hands in 3 from inside ready; 2 is already waiting and still goes first.
  order.ready(first, [&] {
    ran.push_back(1);
    // Comes while the document's earlier calls are being run: behind them.
    order.ready(order.enter("a"), [&] { ran.push_back(3); });
  });
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(order.empty("a"));
}

}  // namespace
}  // namespace zunelo::bridge
