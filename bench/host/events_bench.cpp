// Host-side cost of one event emission to N listeners of one web view: collecting the ids
// under the table's lock and formatting the delivery call. The eval hook only keeps the
// script's size, so the page's share (running the delivery call) is not part of the figure;
// bench/engine/events.py measures the whole trip in the real engine.

#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <memory>
#include <string>

#include "bridge/events/event_bus.hpp"
#include "bridge/events/event_commands.hpp"
#include "bridge/events/listener_table.hpp"

namespace {

using namespace zunelo;

constexpr const char* kEvent = "bench:tick";

// A bus whose one web view "main" holds `count` listeners of kEvent with `target`, plus one
// listener of another name, which every emission has to pass over.
std::shared_ptr<bridge::EventBus> bus_with(std::int64_t count, const bridge::EventTarget& target,
                                           std::size_t& bytes, std::size_t& scripts) {
  auto bus = std::make_shared<bridge::EventBus>();
  for (std::int64_t i = 0; i < count; ++i)
    bus->listeners.add("main", kEvent, bridge::Listener{bridge::next_event_id(), target});
  bus->listeners.add("main", "bench:other",
                     bridge::Listener{bridge::next_event_id(), bridge::EventTarget::any()});
  bus->eval = [&bytes, &scripts](const std::string&, std::string script,
                                 bridge::EventBus::Queued queued) {
    bytes += script.size();
    ++scripts;
    if (queued) queued(true);
  };
  return bus;
}

boost::json::value payload() {
  return boost::json::parse(R"({"count":42,"name":"tick"})");
}

void finish(benchmark::State& state, std::size_t bytes, std::size_t scripts) {
  if (scripts != static_cast<std::size_t>(state.iterations())) std::abort();
  state.counters["script_bytes"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(scripts));
  state.counters["listeners/s"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

// Host code emitting to everyone (what the window events without a filter do).
void BM_HostEmit(benchmark::State& state) {
  std::size_t bytes = 0, scripts = 0;
  auto bus = bus_with(state.range(0), bridge::EventTarget::any(), bytes, scripts);
  const auto value = payload();
  for (auto _ : state) {
    if (!bridge::emit(*bus, kEvent, value)) std::abort();
  }
  finish(state, bytes, scripts);
}

// A window event: the window filter tests every listener's target.
void BM_HostEmitWindowFilter(benchmark::State& state) {
  std::size_t bytes = 0, scripts = 0;
  auto bus = bus_with(state.range(0), bridge::EventTarget::window("main"), bytes, scripts);
  const auto value = payload();
  const auto filter = bridge::EventFilter::window("main");
  for (auto _ : state) {
    if (!bridge::emit(*bus, kEvent, value, filter)) std::abort();
  }
  finish(state, bytes, scripts);
}

// The page's "plugin:event|emit" once it has been authorised: argument decoding, the payload's
// serialisation, the delivery and the answer.
void BM_EmitCommand(benchmark::State& state) {
  std::size_t bytes = 0, scripts = 0;
  auto bus = bus_with(state.range(0), bridge::EventTarget::any(), bytes, scripts);
  const auto commands = bridge::event_commands(bus);
  const boost::json::value body = {{"event", kEvent}, {"payload", payload()}};
  std::size_t answers = 0;
  for (auto _ : state) {
    bridge::Invoke invoke;
    invoke.command = "emit";
    invoke.body = body;
    invoke.webview = bridge::WebviewRef{"main", "main", {}};
    invoke.respond = [&answers](bridge::InvokeResponse response) {
      if (response.kind != bridge::InvokeResponse::Kind::Json) std::abort();
      ++answers;
    };
    commands.handle(std::move(invoke));
  }
  if (answers != static_cast<std::size_t>(state.iterations())) std::abort();
  finish(state, bytes, scripts);
}

}  // namespace

BENCHMARK(BM_HostEmit)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_HostEmitWindowFilter)->Arg(1)->Arg(100)->Arg(1000);
BENCHMARK(BM_EmitCommand)->Arg(1)->Arg(100)->Arg(1000);
