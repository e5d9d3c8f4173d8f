#include "base/direct_answer.hpp"

#include "base/utf8.hpp"

namespace zunelo::direct {
namespace {

// Valid text stays as it is, without a copy.
void make_text(std::string& body) {
  for (std::size_t pos = 0; pos < body.size();) {
    if (static_cast<unsigned char>(body[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Sequence sequence = decode_utf8(body, pos);
    if (!sequence.valid) {
      body = utf8_lossy(body);
      return;
    }
    pos += sequence.length;
  }
}

}  // namespace

HostFrame read_host_frame(Frame frame) {
  const bool unnumbered =
      frame.header.id == 0 && frame.header.document == 0 && frame.header.detail == 0;
  if (frame.header.kind == static_cast<std::uint32_t>(FrameKind::Script)) {
    if (!frame.fields.empty() || !unnumbered) return Broken{};
    return RunScript{std::move(frame.body)};
  }
  if (frame.header.kind == static_cast<std::uint32_t>(FrameKind::Apply)) {
    if (frame.fields.size() != 1 || frame.fields[0].empty() || !unnumbered) return Broken{};
    make_text(frame.fields[0]);
    make_text(frame.body);
    return ApplyFunction{std::move(frame.fields[0]), std::move(frame.body)};
  }
  auto answer = read_answer(std::move(frame));
  if (!answer) return Broken{};
  Settle settle{answer->id, Settle::Way::Forget, std::move(answer->body)};
  switch (answer->kind) {
    case AnswerKind::Json:
      settle.way = Settle::Way::ResolveJson;
      make_text(settle.body);
      break;
    case AnswerKind::Error:
      settle.way = Settle::Way::RejectJson;
      make_text(settle.body);
      break;
    case AnswerKind::Bytes:
      settle.way = Settle::Way::ResolveBytes;
      break;
    case AnswerKind::Parked:
      settle.way = Settle::Way::ResolveParked;
      break;
    case AnswerKind::Dropped:
      break;
  }
  return settle;
}

}  // namespace zunelo::direct
