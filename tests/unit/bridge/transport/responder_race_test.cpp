/*
 * Answers one call from eight threads at once and checks that the page gets a single answer, first
 * through the endpoint's response callback and then through the script log of the fallback path.
 * RacingService supplies the handler and keeps the threads it starts. Each test joins them before
 * counting, because the answers come from those threads. Every round builds a new service and
 * host, so no state carries over.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "bridge/transport/fallback.hpp"
#include "bridge/transport/ipc_endpoint.hpp"
#include "platform/scheme.hpp"
#include "support/bridge_transport.hpp"

namespace zunelo::bridge {
namespace {

using testing::kTestKey;

// A service whose handler hands its responder to several threads that all answer at once, as
// a handler racing a timeout or a cancellation would.
struct RacingService {
  static constexpr int kThreads = 8;
  std::vector<std::thread> threads;

  ServiceFinder finder() {
    return testing::single_service("echo", [this](const Invoke& invoke) {
      for (int t = 0; t < kThreads; ++t) {
        // The responder and the index are copied into the thread, which may still be running after
        // the handler has returned and its Invoke is gone.
        threads.emplace_back(
            [respond = invoke.respond, t] { respond(testing::ok_json(std::to_string(t))); });
      }
    });
  }
  // Has to run before the service is destroyed, since destroying a std::thread that is still
  // joinable ends the process.
  void join() {
    for (auto& thread : threads) thread.join();
  }
};

TEST(ResponderRaceTest, EndpointCallIsAnsweredOnceByRacingThreads) {
  for (int call = 0; call < 20; ++call) {
    RacingService service;
    BridgeHost host{kTestKey, testing::AllowAll{}.fn(), service.finder()};
    std::mutex mutex;
    std::vector<platform::SchemeResponse> got;
    platform::SchemeRequest request{"POST",
                                    "ipc://localhost/plugin%3Aecho%7Crun",
                                    {{"Content-Type", "application/json"},
                                     {"Zunelo-Invoke-Key", kTestKey},
                                     {"Origin", "zunelo://localhost"},
                                     {"Zunelo-Callback", "1"},
                                     {"Zunelo-Error", "2"}},
                                    "{}"};
    handle_ipc_request(host, request,
                       testing::recording_webview(std::make_shared<testing::ScriptLog>()),
                       [&](platform::SchemeResponse r) {
                         // The lock keeps a second answer, should one arrive, from racing on the
                         // vector, so the count below can report it.
                         std::lock_guard lock(mutex);
                         got.push_back(std::move(r));
                       });
    service.join();
    ASSERT_EQ(got.size(), 1u);
    // Each thread answers with its own index, 0 to 7, so one byte is one whole answer, whichever
    // thread won.
    EXPECT_EQ(got[0].body.size(), 1u);
  }
}

TEST(ResponderRaceTest, FallbackCallRunsOneCallbackForRacingThreads) {
  for (int call = 0; call < 20; ++call) {
    RacingService service;
    BridgeHost host{kTestKey, testing::AllowAll{}.fn(), service.finder()};
    auto log = std::make_shared<testing::ScriptLog>();
    handle_fallback_message(host, "zunelo://localhost/",
                            std::string(R"({"cmd":"plugin:echo|run","callback":1,"error":2,)") +
                                R"("payload":{},"__ZUNELO_INVOKE_KEY__":")" + kTestKey + R"("})",
                            testing::recording_webview(log));
    service.join();
    EXPECT_EQ(log->taken().size(), 1u);
  }
}

}  // namespace
}  // namespace zunelo::bridge
