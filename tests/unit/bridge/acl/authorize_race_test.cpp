/*
 * Computes the answer to each of five calls on one thread, then repeats the calls from six threads
 * sharing one `Authorizer` and counts the answers that differ.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/acl/authorize.hpp"
#include "bridge/acl/capability_table.hpp"

namespace zunelo::bridge {
namespace {

// The authoriser takes no lock: its table never changes after construction. Calls arriving on
// several workers at once read it together and each gets the answer it gets alone.
TEST(AuthorizeRaceTest, ConcurrentChecksAnswerAsAlone) {
  constexpr int kThreads = 6, kRounds = 200;
  auto table = app_capability_table();
  ASSERT_TRUE(table) << table.error().message;
  const Authorizer authorizer(std::move(table).value(), app_origin_rules(UrlStyle::HttpHost));
  // Each service is reported as present, so a refusal here does not come from a missing service.
  const ServiceLookup services = [](std::string_view, std::string_view) {
    return std::optional<bool>(true);
  };
  const std::vector<CallFacts> calls = {
      {"plugin:window|title", "main", "main", "http://zunelo.localhost/"},
      {"plugin:window|set_title", "main", "main", "http://zunelo.localhost/"},
      {"plugin:notification|notify", "main", "main", "https://example.com/"},
      {"plugin:opener|open_url", "other", "other", "http://zunelo.localhost/"},
      {"plugin:app|shell_version", "main", "main", "http://zunelo.localhost/"},
  };
  auto answer = [&](const CallFacts& call) {
    auto result = authorizer.check(call, services);
    return result ? std::string("allowed") : result.error().message;
  };
  std::vector<std::string> alone;
  for (const auto& call : calls) alone.push_back(answer(call));
  // One allowed and one refused call are pinned, so the comparison below cannot pass merely
  // because the answers are all alike.
  ASSERT_EQ(alone[0], "allowed");
  ASSERT_NE(alone[1], "allowed");

  // Sized before the threads start, and each thread writes its own element, so the counters need
  // no lock.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // The offset by `t` makes threads ask different things at the same time: in round 4 thread
        // 3 takes call 7 % 5 = 2.
        const std::size_t i = static_cast<std::size_t>(t + round) % calls.size();
        if (answer(calls[i]) != alone[i]) ++mismatches[t];
        if (authorizer.global_scope("opener") == nullptr) ++mismatches[t];
      }
    });
  }
  // The counters may be read only after the joins.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace zunelo::bridge
