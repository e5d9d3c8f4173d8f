#include "base/direct_frame.hpp"

#include <algorithm>
#include <cstring>

namespace zunelo::direct {
namespace {

// Read at a time when no large frame is coming: several small frames in one read.
constexpr std::size_t kReadChunk = 64 * 1024;
// A buffer that grew for a large frame is given back once it is empty.
constexpr std::size_t kKeptCapacity = 1024 * 1024;

std::size_t frame_size(const FrameHeader& header) {
  return sizeof(FrameHeader) + header.fields_size + header.body_size;
}

void append_u32(std::string& out, std::uint32_t value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

}  // namespace

std::string frame_head(FrameKind kind, std::uint32_t detail, std::uint64_t id,
                       std::uint64_t document, const std::vector<std::string_view>& fields,
                       std::size_t body_size) {
  std::size_t fields_size = 0;
  for (auto field : fields) fields_size += sizeof(std::uint32_t) + field.size();
  const FrameHeader header{static_cast<std::uint32_t>(kind),
                           detail,
                           id,
                           document,
                           static_cast<std::uint32_t>(fields_size),
                           static_cast<std::uint32_t>(body_size)};
  std::string out;
  out.reserve(sizeof header + fields_size);
  out.append(reinterpret_cast<const char*>(&header), sizeof header);
  for (auto field : fields) {
    append_u32(out, static_cast<std::uint32_t>(field.size()));
    out.append(field);
  }
  return out;
}

std::optional<std::vector<std::string>> split_fields(std::string_view fields) {
  std::vector<std::string> out;
  while (!fields.empty()) {
    std::uint32_t size = 0;
    if (fields.size() < sizeof size) return std::nullopt;
    std::memcpy(&size, fields.data(), sizeof size);
    fields.remove_prefix(sizeof size);
    if (size > fields.size()) return std::nullopt;
    out.emplace_back(fields.substr(0, size));
    fields.remove_prefix(size);
  }
  return out;
}

std::optional<FrameHeader> FrameReader::header() {
  if (filled_ - start_ < sizeof(FrameHeader)) return std::nullopt;
  FrameHeader header;
  std::memcpy(&header, buffer_.data() + start_, sizeof header);
  if (header.fields_size > kMaxFrameFields || header.body_size > kMaxFrameBody) {
    broken_ = true;
    return std::nullopt;
  }
  return header;
}

bool FrameReader::has_frame() const {
  if (broken_ || filled_ - start_ < sizeof(FrameHeader)) return false;
  FrameHeader header;
  std::memcpy(&header, buffer_.data() + start_, sizeof header);
  // A header over the limits is taken too: next() breaks on it.
  if (header.fields_size > kMaxFrameFields || header.body_size > kMaxFrameBody) return true;
  return filled_ - start_ >= frame_size(header);
}

std::span<char> FrameReader::space() {
  if (broken_) return {};
  if (start_ == filled_) {
    start_ = filled_ = 0;
    if (buffer_.capacity() > kKeptCapacity) std::string().swap(buffer_);
  }
  std::size_t want = kReadChunk;
  if (auto head = header()) {
    // The rest of a frame already begun: a large body goes straight into its place.
    want = std::max(want, frame_size(*head) - (filled_ - start_));
  } else if (broken_) {
    return {};
  }
  if (start_ > 0 && buffer_.size() - filled_ < want) {
    std::memmove(buffer_.data(), buffer_.data() + start_, filled_ - start_);
    filled_ -= start_;
    start_ = 0;
  }
  if (buffer_.size() - filled_ < want) buffer_.resize(filled_ + want);
  return {buffer_.data() + filled_, buffer_.size() - filled_};
}

void FrameReader::commit(std::size_t count) {
  filled_ = std::min(filled_ + count, buffer_.size());
}

std::optional<Frame> FrameReader::next() {
  if (broken_) return std::nullopt;
  auto head = header();
  if (!head || filled_ - start_ < frame_size(*head)) return std::nullopt;
  const char* at = buffer_.data() + start_ + sizeof(FrameHeader);
  auto fields = split_fields({at, head->fields_size});
  if (!fields) {
    broken_ = true;
    return std::nullopt;
  }
  Frame frame{*head, std::move(*fields), std::string(at + head->fields_size, head->body_size)};
  start_ += frame_size(*head);
  return frame;
}

std::optional<CallFrame> read_call(Frame frame) {
  if (frame.header.kind != static_cast<std::uint32_t>(FrameKind::Call) || frame.fields.size() != 3)
    return std::nullopt;
  return CallFrame{frame.header.id,
                   frame.header.document,
                   std::move(frame.fields[0]),
                   std::move(frame.fields[1]),
                   std::move(frame.fields[2]),
                   std::move(frame.body)};
}

std::optional<AnswerFrame> read_answer(Frame frame) {
  if (frame.header.kind != static_cast<std::uint32_t>(FrameKind::Answer) || !frame.fields.empty())
    return std::nullopt;
  const auto kind = static_cast<AnswerKind>(frame.header.detail);
  switch (kind) {
    case AnswerKind::Json:
    case AnswerKind::Bytes:
    case AnswerKind::Error:
      break;
    case AnswerKind::Parked:
      // The id the parked payload is fetched by, as the store makes them.
      if (frame.body.size() != 32 || !std::all_of(frame.body.begin(), frame.body.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
          }))
        return std::nullopt;
      break;
    case AnswerKind::Dropped:
      if (!frame.body.empty()) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  return AnswerFrame{frame.header.id, kind, std::move(frame.body)};
}

}  // namespace zunelo::direct
