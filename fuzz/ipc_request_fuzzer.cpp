// The call endpoint with a page-made request: method, URL, headers and body.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>

#include "bridge/transport/ipc_endpoint.hpp"
#include "bridge/transport/json_text.hpp"
#include "fuzz_support.hpp"
#include "platform/scheme.hpp"

using namespace zunelo;

// Turns one fuzz input into a scheme request, runs it through the call endpoint against the echo
// host and aborts when the outcome breaks a rule. Method, key, web view, URL and headers are drawn
// in turn, and the body takes what is left. The responder counts answers and keeps the status,
// which the checks after the call read. The same body then goes through the full parse and the
// check, whose results must agree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  static constexpr std::array<const char*, 4> kMethods = {"POST", "OPTIONS", "GET", "PUT"};
  static constexpr std::array<const char*, 8> kHeaders = {
      "Content-Type", "Zunelo-Invoke-Key", "Origin", "Zunelo-Callback",
      "Zunelo-Error", "content-type",      "ORIGIN", "X-Other"};

  platform::SchemeRequest request;
  // Both ends of the range are inclusive, hence size() - 1. Reordering the draws changes what a
  // saved input means.
  request.method = kMethods[input.ConsumeIntegralInRange<std::size_t>(0, kMethods.size() - 1)];
  const bool right_key = input.ConsumeBool();
  // Only 0 of the 16 values leaves the web view out.
  const bool has_webview = input.ConsumeIntegralInRange(0, 15) != 0;
  request.url = input.ConsumeRandomLengthString(256);
  const auto header_count = input.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < header_count; ++i) {
    // The name is drawn in its own statement because the evaluation order of function arguments is
    // unspecified.
    std::string name =
        input.ConsumeBool()
            ? kHeaders[input.ConsumeIntegralInRange<std::size_t>(0, kHeaders.size() - 1)]
            : input.ConsumeRandomLengthString(32);
    request.headers.emplace_back(std::move(name), input.ConsumeRandomLengthString(128));
  }
  // Added after the drawn headers, so a request may carry two keys, a drawn one first.
  if (right_key) request.headers.emplace_back("Zunelo-Invoke-Key", fuzz::kKey);
  request.body = input.ConsumeRemainingBytesAsString();

  (void)bridge::detail::command_from_url(request.url);

  const bridge::BridgeHost host{fuzz::kKey, fuzz::allow_all(), fuzz::echo_service()};
  auto scripts = std::make_shared<fuzz::Scripts>();
  std::optional<bridge::WebviewRef> webview;
  if (has_webview) webview = fuzz::webview(scripts);
  int answers = 0;
  int status = 0;
  bridge::handle_ipc_request(host, request, webview, [&](const platform::SchemeResponse& response) {
    ++answers;
    status = response.status;
    fuzz::expect(response.status == 200 || response.status == 204 || response.status == 405 ||
                     response.status == 500,
                 "status is 200, 204, 405 or 500");
  });
  // Read right after the call, so the answer must come before handle_ipc_request returns.
  fuzz::expect(answers == 1, "every request is answered exactly once");
  if (status == 204) {
    // Only a well-formed call with a wrong key is dropped.
    auto call = bridge::detail::parse_ipc_request(request);
    fuzz::expect(
        request.method == "POST" && webview && call && call->request.invoke_key != fuzz::kKey,
        "only a wrong key is dropped");
  }
  // What a long refused body is checked with says what the full parse says.
  const auto parsed = bridge::parse_json(request.body);
  const auto checked = bridge::check_json(request.body);
  // Equal verdicts come first: error() is then read only when both sides failed.
  fuzz::expect(bool(parsed) == bool(checked) &&
                   (parsed || parsed.error().message == checked.error().message),
               "checking a body gives the verdict and message of parsing it");
  return 0;
}
