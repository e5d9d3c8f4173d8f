#pragma once
// The frames of the direct channel: one end of a socket pair in a web process's extension,
// the other in the host, on one machine, so numbers travel in native byte order.
//
// A frame is a fixed header, then `fields_size` bytes of fields (each a 32-bit length and that
// many bytes), then `body_size` bytes of body. Neither end trusts the other's sizes: a frame
// over the limits below, or fields that do not add up, breaks the channel for good.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zunelo::direct {

enum class FrameKind : std::uint32_t {
  // Extension to host. id: the call's id; document: the calling document's number (unique in
  // its web process); fields: command, origin, head (the call's header lines, "Name: value"
  // separated by "\r\n"); body: the call's body.
  Call = 1,
  // Extension to host: the document `document` is gone; answers to its calls are not wanted.
  // No fields, no body.
  Forget = 2,
  // Host to extension. id: the call's id; detail: an AnswerKind; body: as the kind says.
  Answer = 16,
  // Host to extension: run the body as a script in the page's main frame. id and document 0.
  Script = 17,
  // Host to extension: call the function the main frame's global object holds under the one
  // field's name with the elements of the body, a JSON array, as its arguments; what a script
  // calling it with them as literals would do, without a script to compile. id and document 0.
  Apply = 18,
};

enum class AnswerKind : std::uint32_t {
  Json = 1,     // ok; the body is JSON text
  Bytes = 2,    // ok; the body is raw bytes
  Error = 3,    // the call failed; the body is JSON text (a string, as every refusal)
  Parked = 4,   // ok, but too big for a frame; the body is the parked payload's id (32 hex digits)
  Dropped = 5,  // the call went nowhere (a wrong key); it gets no answer at all. No body.
};

struct FrameHeader {
  std::uint32_t kind = 0;
  std::uint32_t detail = 0;
  std::uint64_t id = 0;
  std::uint64_t document = 0;
  std::uint32_t fields_size = 0;
  std::uint32_t body_size = 0;
};
static_assert(sizeof(FrameHeader) == 32);

// A body travels whole in one frame up to this size. Larger answers are parked and fetched over
// the call endpoint; larger calls are not sent on this channel.
inline constexpr std::size_t kMaxFrameBody = 64 * 1024 * 1024;
// A call's command, origin and header lines together.
inline constexpr std::size_t kMaxFrameFields = 1024 * 1024;

struct Frame {
  FrameHeader header;
  std::vector<std::string> fields;
  std::string body;
};

// The bytes of a frame up to its body: the header and the fields. The body is sent after it as
// it is, so that a large one is never copied into the frame.
std::string frame_head(FrameKind kind, std::uint32_t detail, std::uint64_t id,
                       std::uint64_t document, const std::vector<std::string_view>& fields,
                       std::size_t body_size);

// Reads frames from a byte stream, a read at a time: the caller reads into space() and says
// how much came with commit(), then takes every whole frame with next().
class FrameReader {
 public:
  enum class State { More, Broken };

  // Where the next bytes go: never empty while the reader is not broken. A large body is
  // read straight into its place.
  std::span<char> space();
  // `count` bytes were written at the start of space().
  void commit(std::size_t count);
  // The next whole frame, if one is in. Once broken (a frame over the limits, fields that do
  // not add up), it stays broken and gives nothing more.
  std::optional<Frame> next();
  bool broken() const { return broken_; }
  // Bytes held: read but not yet taken as frames.
  std::size_t held() const { return filled_ - start_; }
  // A whole frame is held: next() gives it (or finds it broken) without another read.
  bool has_frame() const;

 private:
  // The header at start_, once its bytes are in and it is within the limits.
  std::optional<FrameHeader> header();

  std::string buffer_;     // bytes read; [start_, filled_) not yet taken
  std::size_t start_ = 0;  // first byte of the next frame
  std::size_t filled_ = 0;
  bool broken_ = false;
};

// Splits a frame's fields; nothing when they do not add up to `fields` exactly.
std::optional<std::vector<std::string>> split_fields(std::string_view fields);

// A Call frame as the host reads it.
struct CallFrame {
  std::uint64_t id = 0;
  std::uint64_t document = 0;
  std::string command;
  std::string origin;
  std::string head;
  std::string body;
};
// Nothing unless the frame is a Call with exactly its three fields.
std::optional<CallFrame> read_call(Frame frame);

// An Answer frame as the extension reads it.
struct AnswerFrame {
  std::uint64_t id = 0;
  AnswerKind kind = AnswerKind::Dropped;
  std::string body;
};
// Nothing unless the frame is an Answer without fields, of a known kind, whose body is what
// the kind says (a Parked id is 32 lower-case hex digits; Dropped has no body).
std::optional<AnswerFrame> read_answer(Frame frame);

}  // namespace zunelo::direct
