// The extension's side of a direct channel with a host that sends what it likes: bytes as they
// come from the socket, a read at a time, into frames, each frame to what the extension does
// with it, applied to the page's waiting calls.
//
// Input: one byte, the calls made before anything is read (low 4 bits; their documents cycle
// over 1 to 3), then steps: one byte, then the read it says. A step byte's high bit forgets a
// document first (1 to 3, by the low bits); its low 7 bits k make a read of k*k*8 bytes, or of
// the rest when k is 0.

#include <algorithm>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/direct_answer.hpp"
#include "base/direct_frame.hpp"
#include "base/direct_waiting.hpp"
#include "base/utf8.hpp"
#include "fuzz_support.hpp"

using namespace zunelo;
using namespace zunelo::direct;

namespace {

struct Promise {
  std::uint64_t document = 0;
};

// A settlement made into a frame again reads as the same settlement.
void expect_round_trip(const Settle& settle) {
  AnswerKind kind = AnswerKind::Dropped;
  std::string body = settle.body;
  switch (settle.way) {
    case Settle::Way::ResolveJson:
      kind = AnswerKind::Json;
      break;
    case Settle::Way::ResolveBytes:
      kind = AnswerKind::Bytes;
      break;
    case Settle::Way::RejectJson:
      kind = AnswerKind::Error;
      break;
    case Settle::Way::ResolveParked:
      kind = AnswerKind::Parked;
      break;
    case Settle::Way::Forget:
      break;
  }
  FrameReader reader;
  const std::string bytes = frame_head(FrameKind::Answer, static_cast<std::uint32_t>(kind),
                                       settle.id, 0, {}, body.size()) +
                            body;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::span<char> space = reader.space();
    const std::size_t read = std::min(rest.size(), space.size());
    std::memcpy(space.data(), rest.data(), read);
    reader.commit(read);
    rest.remove_prefix(read);
  }
  auto frame = reader.next();
  fuzz::expect(frame.has_value(), "an answer made again reads whole");
  const HostFrame again = read_host_frame(std::move(*frame));
  const auto* same = std::get_if<Settle>(&again);
  fuzz::expect(
      same && same->id == settle.id && same->way == settle.way && same->body == settle.body,
      "an answer made again settles the same way");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  if (input.empty()) return 0;

  WaitingCalls<Promise> waiting;
  std::set<std::uint64_t> made;
  const unsigned calls = input[0] & 0x0f;
  input = input.subspan(1);
  for (unsigned i = 0; i < calls; ++i) {
    const std::uint64_t document = 1 + i % 3;
    auto id = waiting.add(document, Promise{document});
    fuzz::expect(id && made.insert(*id).second, "each call gets an id of its own");
  }

  FrameReader reader;
  bool broken = false;
  while (!input.empty() && !broken) {
    const std::uint8_t step = input[0];
    input = input.subspan(1);
    if (step & 0x80) {
      const std::uint64_t document = 1 + (step & 0x7f) % 3;
      waiting.forget(document);
      fuzz::expect(!waiting.forget(document), "a forgotten document has no calls left");
    }
    const std::size_t k = step & 0x7f;
    std::size_t count = std::min(input.size(), k == 0 ? input.size() : k * k * 8);
    while (count > 0) {
      const std::span<char> space = reader.space();
      fuzz::expect(!space.empty(), "a reader that is not broken has room");
      const std::size_t read = std::min(count, space.size());
      std::memcpy(space.data(), input.data(), read);
      reader.commit(read);
      input = input.subspan(read);
      count -= read;
      while (auto frame = reader.next()) {
        const HostFrame decided = read_host_frame(std::move(*frame));
        if (std::holds_alternative<Broken>(decided)) {
          broken = true;
          break;
        }
        if (const auto* apply = std::get_if<ApplyFunction>(&decided)) {
          fuzz::expect(!apply->function.empty() && utf8_lossy(apply->function) == apply->function &&
                           utf8_lossy(apply->arguments) == apply->arguments,
                       "a function call's name and arguments are valid UTF-8");
        }
        const auto* settle = std::get_if<Settle>(&decided);
        if (!settle) continue;
        const bool text =
            settle->way == Settle::Way::ResolveJson || settle->way == Settle::Way::RejectJson;
        fuzz::expect(!text || utf8_lossy(settle->body) == settle->body,
                     "an answer's text is valid UTF-8");
        fuzz::expect(settle->way != Settle::Way::Forget || settle->body.empty(),
                     "a dropped call has no answer");
        expect_round_trip(*settle);
        if (auto call = waiting.take(settle->id)) {
          fuzz::expect(call->id == settle->id && call->promise.document == call->document,
                       "an answer settles the call it names");
        }
        fuzz::expect(!waiting.take(settle->id), "a call settles once");
      }
      if (reader.broken()) {
        fuzz::expect(reader.space().empty() && !reader.next(), "a broken reader takes nothing");
        broken = true;
      }
      if (broken) break;
    }
  }

  // The channel closes: every call still waiting is there once, in the order made.
  const std::size_t left = waiting.size();
  auto all = waiting.take_all();
  fuzz::expect(all.size() == left && waiting.size() == 0, "every waiting call is taken");
  fuzz::expect(std::is_sorted(all.begin(), all.end(),
                              [](const auto& a, const auto& b) { return a.id < b.id; }),
               "in the order the calls were made");
  for (const auto& call : all) fuzz::expect(made.count(call.id) == 1, "only calls made wait");
  return 0;
}
