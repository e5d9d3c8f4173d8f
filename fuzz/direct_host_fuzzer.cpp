// The host's end of the direct channel with a web process that sends anything: a byte stream
// cut into reads as the input says, taken as frames, each call made into the request the call
// endpoint checks, and its answer made into an answer frame.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>

#include "base/ascii.hpp"
#include "base/direct_frame.hpp"
#include "base/utf8.hpp"
#include "bridge/transport/direct_call.hpp"
#include "bridge/transport/header_fields.hpp"
#include "bridge/transport/ipc_endpoint.hpp"
#include "bridge/transport/json_text.hpp"
#include "fuzz_support.hpp"

using namespace zunelo;

namespace {

void serve(const direct::CallFrame& call) {
  auto request = bridge::direct_request(call);
  if (!request) return;
  std::size_t origins = 0;
  for (const auto& header : request->headers) {
    const auto& name = header.first;
    if (iequals_ascii(name, "Origin")) ++origins;
  }
  fuzz::expect(origins == 1 && *bridge::find_header(request->headers, "Origin") == call.origin,
               "the frame's origin is the one Origin header");
  fuzz::expect(bridge::detail::command_from_url(request->url) == utf8_lossy(call.command),
               "the URL names the frame's command");
  fuzz::expect(request->body == call.body, "the body is the frame's");
  (void)bridge::detail::parse_ipc_head(*request);

  const bridge::BridgeHost host{fuzz::kKey, fuzz::allow_all(), fuzz::echo_service()};
  int answers = 0;
  bridge::handle_ipc_request(host, std::move(*request),
                             fuzz::webview(std::make_shared<fuzz::Scripts>()),
                             [&](platform::SchemeResponse response) {
                               ++answers;
                               const auto answer = bridge::direct_answer(std::move(response));
                               if (answer.kind == direct::AnswerKind::Error)
                                 // As the page reads it: decoded with replacement, as a response
                                 // body is.
                                 fuzz::expect(bool(bridge::check_json(utf8_lossy(answer.body))),
                                              "an error answer is JSON text");
                             });
  fuzz::expect(answers == 1, "every call is answered exactly once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  direct::FrameReader reader;
  while (input.remaining_bytes() > 0 && !reader.broken()) {
    const auto space = reader.space();
    fuzz::expect(!space.empty(), "a reader that is not broken has room");
    // A read's size from the back of the input; 0 fills all the room there is.
    const std::size_t want = input.ConsumeIntegral<std::uint8_t>();
    const auto bytes =
        input.ConsumeBytes<char>(want == 0 ? space.size() : std::min(want, space.size()));
    std::copy(bytes.begin(), bytes.end(), space.begin());
    reader.commit(bytes.size());
    while (auto frame = reader.next()) {
      fuzz::expect(frame->header.fields_size <= direct::kMaxFrameFields &&
                       frame->body.size() == frame->header.body_size,
                   "a frame is within the limits and holds its whole body");
      if (auto call = direct::read_call(*frame)) {
        serve(*call);
      } else {
        (void)direct::read_answer(std::move(*frame));
      }
    }
  }
  return 0;
}
