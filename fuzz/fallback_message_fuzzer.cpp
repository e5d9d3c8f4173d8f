// The fallback path with a page-made message text.

#include "bridge/transport/channel_store.hpp"
#include "bridge/transport/fallback.hpp"
#include "fuzz_support.hpp"

using namespace zunelo;

namespace {

// Results too large to evaluate are parked in the process-wide store; nothing here fetches
// them, so they are freed after each input (the fuzz web view's label is "main").
void drain_parked() {
  bridge::channel_data_store().forget(fuzz::webview(nullptr).webview_label);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = bridge::parse_fallback_message(text);

  const bridge::BridgeHost host{fuzz::kKey, fuzz::allow_all(), fuzz::echo_service()};
  auto scripts = std::make_shared<fuzz::Scripts>();
  bridge::handle_fallback_message(host, "zunelo://localhost/", text, fuzz::webview(scripts));
  drain_parked();

  const bool dropped = parsed && parsed->invoke_key != fuzz::kKey;
  fuzz::expect(scripts->evaluated.size() == (dropped ? 0u : 1u),
               "one script answers a message, none a wrong key");
  return 0;
}
