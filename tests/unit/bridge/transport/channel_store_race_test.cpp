/*
 * Stress test of one ChannelDataStore under eight threads that each park 400 payloads and try to
 * take recently parked ones in between. Ids pass between threads through a locked list, while each
 * thread records what it parked and took in its own slot. After the join the main thread takes
 * what is left and compares all takes with everything parked.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/transport/channel_store.hpp"

namespace zunelo::bridge {
namespace {

// Threads park payloads while taking what the others just parked; every payload must come
// out exactly once, under the id it was parked with.
TEST(ChannelStoreRaceTest, EveryParkedPayloadIsTakenExactlyOnce) {
  ChannelDataStore store;
  const PayloadOwner owner{"main", "zunelo://localhost"};
  constexpr int kThreads = 8, kPerThread = 400;
  std::mutex recent_mutex;
  std::vector<std::string> recent;  // ids just parked, by any thread
  std::vector<std::vector<std::pair<std::string, std::string>>> parked(kThreads);
  // The extra slot, at index kThreads, belongs to the main thread's final sweep.
  std::vector<std::vector<std::pair<std::string, ChannelPayload>>> taken(kThreads + 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string text = std::to_string(t) + ":" + std::to_string(i);
        const std::string id = store.park(ChannelPayload::json(text), owner).value();
        parked[t].emplace_back(id, std::move(text));
        std::string other;
        {
          std::lock_guard lock(recent_mutex);
          recent.push_back(id);
          // Picks the id parked just before this one. As push and pick share one lock, no id is
          // picked twice, and the very last one is left for the sweep.
          if (recent.size() > 1) other = recent[recent.size() - 2];
        }
        if (other.empty()) continue;
        if (auto payload = store.take(other, owner))
          taken[t].emplace_back(other, std::move(*payload));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::map<std::string, std::string> expected;
  // emplace fails on a known id, so this also shows that all 8 * 400 = 3200 ids differ.
  for (const auto& list : parked)
    for (const auto& [id, text] : list) EXPECT_TRUE(expected.emplace(id, text).second) << id;
  ASSERT_EQ(expected.size(), std::size_t{kThreads * kPerThread});
  // Asks for the ids already taken as well; a second success would show up as a duplicate below.
  for (const auto& [id, text] : expected)
    if (auto payload = store.take(id, owner)) taken[kThreads].emplace_back(id, std::move(*payload));

  std::map<std::string, ChannelPayload> got;
  for (auto& list : taken)
    for (auto& [id, payload] : list) EXPECT_TRUE(got.emplace(id, std::move(payload)).second) << id;
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [id, text] : expected) EXPECT_EQ(got.at(id), ChannelPayload::json(text)) << id;
}

}  // namespace
}  // namespace zunelo::bridge
