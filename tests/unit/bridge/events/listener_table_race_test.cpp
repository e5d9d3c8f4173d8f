/*
 * Runs one thread per web view against a shared event bus, then checks the result once they have
 * joined. How deliveries interleave varies from run to run, so the checks cover the ids handed
 * out, the listeners left over and one last emit from the main thread.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/events/event_bus.hpp"
#include "bridge/events/event_commands.hpp"
#include "bridge/events/event_scripts.hpp"

namespace zunelo::bridge {
namespace {

// Pages of several web views listen, emit and unlisten at the same time, through the event
// commands as the bridge runs them (each call may come from a different worker).
TEST(ListenerRaceTest, ListenEmitUnlistenFromManyThreads) {
  constexpr int kWebviews = 6, kRounds = 150;
  auto bus = std::make_shared<EventBus>();
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> scripts;
  // Runs on whichever thread is listening or emitting, and an emit can reach another web view's
  // entry, so the map needs the lock; it is released before `queued` is called.
  bus->eval = [&](const std::string& webview, std::string script, const EventBus::Queued& queued) {
    {
      std::lock_guard lock(mutex);
      scripts[webview].push_back(std::move(script));
    }
    // With false here the listen would fail and add no listener.
    if (queued) queued(true);
  };
  const CommandTarget commands = event_commands(bus);
  auto call = [&](const std::string& webview, const std::string& command,
                  const std::string& payload) {
    InvokeResponse answer;
    Invoke invoke;
    invoke.command = command;
    invoke.body = boost::json::parse(payload);
    invoke.webview = WebviewRef{webview, webview, {}};
    // Captures a local by reference, so the answer has to arrive before `handle` returns.
    invoke.respond = [&answer](InvokeResponse r) { answer = std::move(r); };
    commands.handle(std::move(invoke));
    return answer;
  };
  auto listen = [&](const std::string& webview, const std::string& event) {
    auto answer = call(webview, "listen",
                       R"({"event":")" + event + R"(","target":{"kind":"Any"},"handler":1})");
    return static_cast<std::uint32_t>(std::stoul(answer.data));
  };

  // Sized before the threads start: a thread writes just its own element, so neither vector needs
  // a lock.
  std::vector<std::vector<std::uint32_t>> ids(kWebviews);
  std::vector<std::uint32_t> kept(kWebviews);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWebviews; ++w) {
    threads.emplace_back([&, w] {
      const std::string webview = "w" + std::to_string(w);
      kept[w] = listen(webview, "kept");
      for (int round = 0; round < kRounds; ++round) {
        const std::uint32_t id = listen(webview, "busy");
        ids[w].push_back(id);
        call(webview, "emit", R"({"event":"busy","payload":)" + std::to_string(round) + "}");
        call(webview, "unlisten", R"({"event":"busy","eventId":)" + std::to_string(id) + "}");
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::uint32_t> distinct;
  for (const auto& list : ids) distinct.insert(list.begin(), list.end());
  distinct.insert(kept.begin(), kept.end());
  // 6 * (150 + 1) = 906; an id handed out twice, even under different names, would make the set
  // smaller.
  EXPECT_EQ(distinct.size(), std::size_t{kWebviews * (kRounds + 1)});
  // Every unlisten took effect, and no concurrent listen was lost.
  EXPECT_TRUE(bus->listeners.ids_with("busy", [](const Listener&) { return true; }).empty());
  // Drops the registrations and busy deliveries, leaving the next emit's scripts alone to compare.
  scripts.clear();
  ASSERT_TRUE(emit(*bus, "kept", nullptr));
  ASSERT_EQ(scripts.size(), std::size_t{kWebviews});
  for (int w = 0; w < kWebviews; ++w) {
    EXPECT_EQ(scripts["w" + std::to_string(w)],
              std::vector{delivery_script("kept", "null", {kept[w]})});
  }
}

}  // namespace
}  // namespace zunelo::bridge
