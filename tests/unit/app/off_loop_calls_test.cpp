/*
 * Sends calls through OffLoopCalls on a fake engine that holds posted work until run_posted, so
 * reading `ran` between steps tells what ran at once from what waits for the loop. Calls are
 * queued per document: one waiting for the loop holds back later calls of its own origin, even
 * those whose service may run on any thread.
 */
#include "app/off_loop_calls.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/config.hpp"
#include "support/fake_backend.hpp"

namespace zunelo::app {
namespace {

// Members are built in declaration order: app needs services and backend, and calls needs app.
struct Harness {
  testing::FakeBackend backend;
  ServiceList services;
  App app{*build_context(), services, &backend};
  OffLoopCalls calls{app};
  std::vector<std::string> ran;  // "name" as each handler starts

  Service service(bool any_thread) {
    Service service;
    service.any_thread = any_thread;
    service.handles = [](std::string_view) { return true; };
    service.handle = [this](const bridge::Invoke& invoke) {
      // Recorded before the throw, so a failing handler still counts as started.
      ran.push_back(invoke.command);
      if (invoke.command == "throws") throw std::runtime_error("it broke");
      invoke.respond(bridge::InvokeResponse::json("null"));
    };
    return service;
  }
  // Calls `name` from the document `origin` of web view "main".
  std::optional<bridge::InvokeResponse> call(
      bool any_thread, const std::string& name, const std::string& origin,
      std::shared_ptr<std::optional<bridge::InvokeResponse>> answer = nullptr) {
    // Shared because respond may run after call() has returned. The returned copy is empty for a
    // call still queued; a test that needs the later answer passes its own pointer.
    if (!answer) answer = std::make_shared<std::optional<bridge::InvokeResponse>>();
    bridge::Invoke invoke;
    invoke.command = name;
    invoke.webview = bridge::WebviewRef{"main", "main", {}, origin};
    invoke.respond = [answer](bridge::InvokeResponse response) { *answer = std::move(response); };
    calls.target(service(any_thread)).handle(std::move(invoke));
    return *answer;
  }
};

TEST(OffLoopCallsTest, HandlersRunWhereTheirServiceSaysAndADocumentsCallsStartInOrder) {
  Harness h;
  h.call(true, "a1", "https://a.test");
  EXPECT_EQ(h.ran, (std::vector<std::string>{"a1"}));
  h.call(false, "a2", "https://a.test");
  // Behind a2, which waits for the loop.
  h.call(true, "a3", "https://a.test");
  // Another document's call does not wait for a2.
  h.call(true, "b1", "https://b.test");
  EXPECT_EQ(h.ran, (std::vector<std::string>{"a1", "b1"}));
  // One run is enough for both: a2 runs on the loop and its end releases a3.
  h.backend.run_posted();
  EXPECT_EQ(h.ran, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
  h.call(true, "a4", "https://a.test");
  EXPECT_EQ(h.ran.back(), "a4");
}

TEST(OffLoopCallsTest, AHandlerThatThrowsOnTheLoopAnswersItsCall) {
  Harness h;
  auto answer = std::make_shared<std::optional<bridge::InvokeResponse>>();
  h.call(false, "throws", "https://a.test", answer);
  EXPECT_FALSE(*answer);
  h.backend.run_posted();
  ASSERT_TRUE(*answer);
  EXPECT_EQ((*answer)->kind, bridge::InvokeResponse::Kind::Error);
  // The exception's text arrives as a JSON string, quotes included.
  EXPECT_EQ((*answer)->data, R"("it broke")");
  // The document's calls run at once again.
  h.call(true, "after", "https://a.test");
  EXPECT_EQ(h.ran.back(), "after");
}

}  // namespace
}  // namespace zunelo::app
