#include "base/direct_answer.hpp"

#include <charconv>

namespace zunelo::direct {

HostFrame read_host_frame(Frame frame) {
  if (frame.header.kind == static_cast<std::uint32_t>(FrameKind::Script)) {
    if (!frame.fields.empty() || frame.header.id != 0 || frame.header.document != 0 ||
        frame.header.detail != 0)
      return Broken{};
    return RunScript{std::move(frame.body)};
  }
  auto answer = read_answer(std::move(frame));
  if (!answer) return Broken{};
  Settle settle{answer->id, Settle::Way::Forget, {}, 0};
  switch (answer->kind) {
    case AnswerKind::Json:
      settle.way = Settle::Way::ResolveJson;
      break;
    case AnswerKind::Bytes:
      settle.way = Settle::Way::ResolveBytes;
      break;
    case AnswerKind::Error:
      settle.way = Settle::Way::RejectJson;
      break;
    case AnswerKind::Parked: {
      const auto& digits = answer->body;
      const auto read =
          std::from_chars(digits.data(), digits.data() + digits.size(), settle.parked);
      if (read.ec != std::errc() || settle.parked > kMaxParkedId) return Broken{};
      settle.way = Settle::Way::ResolveParked;
      return settle;
    }
    case AnswerKind::Dropped:
      return settle;
  }
  settle.body = std::move(answer->body);
  return settle;
}

}  // namespace zunelo::direct
