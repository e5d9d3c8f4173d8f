/*
 * Checks the table of calls that wait for an answer. add() stores a promise under a document and
 * returns a new id, or nothing when the table is full. A call then leaves in one of three ways:
 * take() by its id, forget() with its whole document, or take_all() when the channel closes.
 * Whichever comes first ends it, so an id can be settled at most once.
 */
#include "base/direct_waiting.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zunelo::direct {
namespace {

// A promise that can only be moved, as the engine's functions are held.
using Promise = std::unique_ptr<std::string>;

// The name serves as a tag: it shows which promise came back after the moves.
Promise promise(std::string name) {
  return std::make_unique<std::string>(std::move(name));
}

TEST(DirectWaitingTest, AnAnswerTakesItsCallOnce) {
  WaitingCalls<Promise> waiting;
  const auto first = waiting.add(1, promise("first"));
  const auto second = waiting.add(1, promise("second"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // Id 0 is kept free, so a real call can't be mistaken for a frame without one.
  EXPECT_NE(*first, 0u);

  auto taken = waiting.take(*second);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken->promise, "second");
  EXPECT_EQ(taken->document, 1u);
  EXPECT_FALSE(waiting.take(*second)) << "an id is settled once";
  EXPECT_FALSE(waiting.take(*second + 100)) << "an id never made";
  EXPECT_EQ(waiting.size(), 1u);
}

TEST(DirectWaitingTest, ThePageWaitsForAtMostSoManyCallsAndAnAnswerMakesRoom) {
  WaitingCalls<Promise> waiting;
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < kMaxWaitingCalls; ++i) {
    // The calls alternate between documents 1 and 2, which shows that the limit covers the table
    // as a whole and not each document.
    auto id = waiting.add(1 + i % 2, promise("call"));
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  EXPECT_FALSE(waiting.add(1, promise("one too many")));
  // Removing a call from the middle frees one place, but the next id still grows past the highest
  // one given, so a late answer to the old id cannot settle the new call.
  ASSERT_TRUE(waiting.take(ids[10]));
  const auto again = waiting.add(1, promise("after an answer"));
  ASSERT_TRUE(again);
  EXPECT_GT(*again, ids.back()) << "ids are never used again";
  EXPECT_FALSE(waiting.add(1, promise("full again")));
}

TEST(DirectWaitingTest, AForgottenDocumentsCallsNeverSettleAndOthersStay) {
  WaitingCalls<Promise> waiting;
  const auto a = waiting.add(1, promise("a"));
  const auto b = waiting.add(2, promise("b"));
  const auto c = waiting.add(1, promise("c"));
  EXPECT_TRUE(waiting.forget(1));
  EXPECT_FALSE(waiting.forget(1)) << "nothing is left of it";
  EXPECT_FALSE(waiting.forget(3)) << "a document that never called";
  EXPECT_FALSE(waiting.take(*a));
  EXPECT_FALSE(waiting.take(*c));
  EXPECT_TRUE(waiting.take(*b));
}

TEST(DirectWaitingTest, AClosedChannelTakesEveryCallInTheOrderMadeAndSaysWhichWereSent) {
  WaitingCalls<Promise> waiting;
  const auto a = waiting.add(1, promise("a"));
  ASSERT_TRUE(waiting.add(2, promise("b")));
  const auto c = waiting.add(1, promise("c"));
  // a and c are marked and b is not, so the sent flags must follow each call separately. The order
  // a, b, c mixes the documents, so it can't come from grouping by document.
  waiting.mark_sent(*a);
  waiting.mark_sent(*c);
  waiting.mark_sent(*c + 100);  // an id never made changes nothing
  const auto all = waiting.take_all();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(*all[0].promise, "a");
  EXPECT_EQ(*all[1].promise, "b");
  EXPECT_EQ(*all[2].promise, "c");
  EXPECT_TRUE(all[0].sent);
  EXPECT_FALSE(all[1].sent);
  EXPECT_TRUE(all[2].sent);
  EXPECT_EQ(waiting.size(), 0u);
  EXPECT_TRUE(waiting.add(1, promise("d")));
}

}  // namespace
}  // namespace zunelo::direct
