// Host-side cost of one small page call, from the engine's hand-over to the answer: parsing,
// key check, authorisation against the program's capability table, service lookup and the
// answer's formatting. The service answers null at once, so what is measured is the bridge.
// Over the direct channel, the socket and the channels' thread are in it too.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/direct_frame.hpp"
#include "bridge/acl/authorize.hpp"
#include "bridge/acl/capability_table.hpp"
#include "bridge/acl/origin.hpp"
#include "bridge/call/dispatch.hpp"
#include "bridge/transport/direct_channels.hpp"
#include "bridge/transport/fallback.hpp"
#include "bridge/transport/ipc_endpoint.hpp"

namespace {

using namespace zunelo;

// Host gives this key to the bridge and primary_request sends it back in a header. kFallbackText
// spells the same characters out, so a change here must be made there too, or the fallback calls
// no longer carry the host's key.
constexpr const char* kKey = "0123456789abcdefghij";
constexpr const char* kAppPage = "zunelo://localhost/index.html";
constexpr const char* kRemotePage = "https://painel.example.com/backend/merchants/login";

// The bridge as the benchmarks call it: the program's capability table and origin rules, with a
// stub in place of the services. authorizer is declared before host and so destroyed after it,
// which keeps it alive as long as the authorize callback made from it.
struct Host {
  std::unique_ptr<bridge::Authorizer> authorizer;
  bridge::BridgeHost host;

  Host() {
    auto table = bridge::app_capability_table();
    if (!table) std::abort();
    authorizer = std::make_unique<bridge::Authorizer>(
        std::move(*table), bridge::app_origin_rules(bridge::UrlStyle::CustomScheme));
    host.invoke_key = kKey;
    host.authorize = bridge::authorize_with(*authorizer);
    // Only the group is checked here: whatever the command, "notification" accepts it and answers
    // inside the handler, and other groups find no service.
    host.find_service = [](std::string_view group) -> std::optional<bridge::CommandTarget> {
      if (group != "notification") return std::nullopt;
      return bridge::CommandTarget{
          [](std::string_view) { return true; },
          [](bridge::Invoke invoke) { invoke.respond(bridge::InvokeResponse::json("null")); }};
    };
  }
};

// Keeps the answer alive so that its formatting is not optimised away.
bridge::WebviewRef sink_webview(std::size_t& bytes) {
  // bytes is captured by reference, so the caller's counter has to outlive the returned
  // WebviewRef.
  return bridge::WebviewRef{"main", "main",
                            [&bytes](std::string script) { bytes += script.size(); }};
}

platform::SchemeRequest primary_request(const char* origin) {
  platform::SchemeRequest request;
  request.method = "POST";
  // %3A is ':' and %7C is '|', so the path decodes to plugin:notification|is_permission_granted,
  // the same command as in kFallbackText.
  request.url = "ipc://localhost/plugin%3Anotification%7Cis_permission_granted";
  request.headers = {{"Content-Type", "application/json"},
                     {"Zunelo-Callback", "3735928559"},
                     {"Zunelo-Error", "4022250974"},
                     {"Zunelo-Invoke-Key", kKey},
                     {"Origin", origin},
                     {"Accept", "*/*"},
                     {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15"}};
  request.body = "{}";
  return request;
}

const char* kFallbackText =
    R"({"cmd":"plugin:notification|is_permission_granted","callback":3735928559,)"
    R"("error":4022250974,"payload":{},"options":{"headers":{},)"
    R"("customProtocolIpcBlocked":true},"__ZUNELO_INVOKE_KEY__":"0123456789abcdefghij"})";

// Host and request are built once, before the loop, so loading the table is not timed. Both
// outlets add to bytes: scripts sent to the web view and the body of the scheme response.
void primary(benchmark::State& state, const char* origin) {
  Host host;
  const auto request = primary_request(origin);
  std::size_t bytes = 0;
  for (auto _ : state) {
    bridge::handle_ipc_request(
        host.host, request, sink_webview(bytes),
        [&bytes](platform::SchemeResponse response) { bytes += response.body.size(); });
  }
  benchmark::DoNotOptimize(bytes);
}

// Passes the page's full URL, where primary sends an origin as a header. There is no response
// callback, so bytes grows only through the web view's scripts.
void fallback(benchmark::State& state, const char* page) {
  Host host;
  std::size_t bytes = 0;
  for (auto _ : state) {
    bridge::handle_fallback_message(host.host, page, kFallbackText, sink_webview(bytes));
  }
  benchmark::DoNotOptimize(bytes);
}

// A page's end of a direct channel: the call's frame written whole, then the answer's frame
// read back, the channels' thread reading, checking and serving the call in between as the
// call endpoint serves the fetch path's request. What the engine adds (the web process and its
// main loop) is left out: this is the floor of the host's hop on that path.
void direct(benchmark::State& state, const char* origin) {
  Host host;
  std::size_t bytes = 0;
  bridge::DirectChannels channels([&host](platform::SchemeRequest request,
                                          const bridge::WebviewRef& webview,
                                          platform::SchemeResponder respond) {
    bridge::handle_ipc_request(host.host, std::move(request), webview, std::move(respond));
  });
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
  channels.add(ends[0], sink_webview(bytes));
  const int page = ends[1];
  const std::string head =
      std::string("Content-Type: application/json\r\nZunelo-Callback: 3735928559\r\n") +
      "Zunelo-Error: 4022250974\r\nZunelo-Invoke-Key: " + kKey;
  const std::string body = "{}";
  direct::FrameReader reader;
  std::uint64_t id = 0;
  for (auto _ : state) {
    const std::string frame =
        direct::frame_head(direct::FrameKind::Call, 0, ++id, 1,
                           {"plugin:notification|is_permission_granted", origin, head},
                           body.size()) +
        body;
    if (::write(page, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
      std::abort();
    }
    std::optional<direct::Frame> answer;
    while (!(answer = reader.next())) {
      const auto space = reader.space();
      const auto got = ::read(page, space.data(), space.size());
      if (got <= 0) std::abort();
      reader.commit(static_cast<std::size_t>(got));
    }
    bytes += answer->body.size();
  }
  ::close(page);
  benchmark::DoNotOptimize(bytes);
}

void BM_PrimaryAppPage(benchmark::State& state) {
  primary(state, "zunelo://localhost");
}
void BM_PrimaryRemoteRefused(benchmark::State& state) {
  primary(state, "https://painel.example.com");
}
void BM_FallbackAppPage(benchmark::State& state) {
  fallback(state, kAppPage);
}
void BM_FallbackRemoteRefused(benchmark::State& state) {
  fallback(state, kRemotePage);
}

void BM_DirectAppPage(benchmark::State& state) {
  direct(state, "zunelo://localhost");
}
void BM_DirectRemoteRefused(benchmark::State& state) {
  direct(state, "https://painel.example.com");
}

BENCHMARK(BM_PrimaryAppPage);
BENCHMARK(BM_PrimaryRemoteRefused);
BENCHMARK(BM_FallbackAppPage);
BENCHMARK(BM_FallbackRemoteRefused);
BENCHMARK(BM_DirectAppPage);
BENCHMARK(BM_DirectRemoteRefused);

}  // namespace
