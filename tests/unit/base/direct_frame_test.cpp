/*
 * Checks the byte format of frames and the reader that cuts a stream back into them. A frame is a
 * header, then fields that each follow a 32-bit length, then the body; frame_head writes all but
 * the body. FrameReader is driven in a fixed cycle: ask space() for room, copy bytes in, commit()
 * the count, then call next() until it gives nothing. A frame that breaks the size rules stops the
 * reader permanently. The last test covers read_call and read_answer, which turn a whole frame
 * into a typed call or answer, or refuse it.
 */
#include "base/direct_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zunelo::direct {
namespace {

using namespace std::string_literals;

// The body's size goes into the head and the body is appended after it, as a sender that writes
// the two separately would produce.
std::string frame_bytes(FrameKind kind, std::uint32_t detail, std::uint64_t id,
                        std::uint64_t document, const std::vector<std::string_view>& fields,
                        const std::string& body) {
  return frame_head(kind, detail, id, document, fields, body.size()) + body;
}

// A header with sizes of the test's choosing, whatever follows it.
std::string raw_header(FrameKind kind, std::uint32_t fields_size, std::uint32_t body_size) {
  // The id and document are both 1, and the sizes are written without any matching bytes, so the
  // reader can be shown a header that promises more than follows or more than is allowed.
  const FrameHeader header{static_cast<std::uint32_t>(kind), 0, 1, 1, fields_size, body_size};
  return std::string(reinterpret_cast<const char*>(&header), sizeof header);
}

// Copies the number in the machine's own byte order, the same way raw_header copies the header, so
// the two agree when joined into one frame.
std::string u32(std::uint32_t value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// Feeds `bytes` to `reader` in reads of at most `step` bytes (and never more than its room),
// taking every frame as it comes.
std::vector<Frame> feed(FrameReader& reader, std::string_view bytes, std::size_t step) {
  std::vector<Frame> frames;
  // The broken() test is needed for the loop to end: a broken reader offers no space, so count
  // would be 0 and bytes would never shrink. For the same reason step must be above 0.
  while (!bytes.empty() && !reader.broken()) {
    auto space = reader.space();
    // Taking the smallest of the three keeps the copy inside the reader's room and inside the
    // remaining input.
    const std::size_t count = std::min({step, space.size(), bytes.size()});
    std::memcpy(space.data(), bytes.data(), count);
    // Only committed bytes count as received, so the copy has to come first. All ready frames are
    // then drained before more space is asked for.
    reader.commit(count);
    bytes.remove_prefix(count);
    while (auto frame = reader.next()) frames.push_back(std::move(*frame));
  }
  return frames;
}

struct Expected {
  FrameKind kind;
  std::uint64_t id;
  std::vector<std::string> fields;
  std::string body;
};

TEST(DirectFrameTest, FramesComeBackWholeHoweverTheStreamIsCut) {
  // The list mixes a frame with neither fields nor body, empty fields among filled ones, and a
  // body with NUL and FF bytes. The s suffix keeps that body's leading NUL, which a plain literal
  // would treat as its end.
  const std::vector<Expected> expected = {
      {FrameKind::Call,
       7,
       {"plugin:window|title", "zunelo://localhost", "Content-Type: application/json"},
       R"({"title":"é"})"},
      {FrameKind::Forget, 0, {}, ""},
      {FrameKind::Call, 8, {"", "null", ""}, "\0\xff\r\n"s},
      {FrameKind::Answer, 7, {}, "[1,2]"},
      {FrameKind::Script, 0, {}, "window.x = 1"},
      {FrameKind::Apply, 0, {"__f"}, "[1]"},
  };
  std::string stream;
  for (const auto& frame : expected) {
    // These views point into expected, which outlives the frame_bytes call that reads them.
    std::vector<std::string_view> fields(frame.fields.begin(), frame.fields.end());
    stream += frame_bytes(frame.kind, 3, frame.id, 42, fields, frame.body);
  }
  auto check = [&](const std::vector<Frame>& frames) {
    // Inside the lambda an ASSERT returns from the lambda alone, which is enough to keep the loop
    // below from indexing past expected. It also requires the lambda to return void.
    ASSERT_EQ(frames.size(), expected.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(frames[i].header.kind, static_cast<std::uint32_t>(expected[i].kind));
      EXPECT_EQ(frames[i].header.detail, 3u);
      EXPECT_EQ(frames[i].header.id, expected[i].id);
      EXPECT_EQ(frames[i].header.document, 42u);
      EXPECT_EQ(frames[i].fields, expected[i].fields);
      EXPECT_EQ(frames[i].body, expected[i].body);
    }
  };
  // Cutting at each offset from 0 to the full size puts the break inside headers, lengths, fields
  // and bodies, and also tries an empty first and an empty second part. The reader is new for each
  // cut, so nothing carries over.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    FrameReader reader;
    auto frames = feed(reader, std::string_view(stream).substr(0, cut), stream.size());
    // Only a frame wholly in may be waiting.
    EXPECT_FALSE(reader.has_frame());
    auto rest = feed(reader, std::string_view(stream).substr(cut), stream.size());
    frames.insert(frames.end(), std::make_move_iterator(rest.begin()),
                  std::make_move_iterator(rest.end()));
    check(frames);
    // Once the last frame is taken no byte may be left behind, or the next frame would start in
    // the wrong place.
    EXPECT_EQ(reader.held(), 0u);
  }
  FrameReader byte_at_a_time;
  check(feed(byte_at_a_time, stream, 1));
}

TEST(DirectFrameTest, ABrokenFrameBreaksTheReaderForGood) {
  struct Row {
    const char* name;
    std::string bytes;
    bool broken;
  };
  // The limits are inclusive: a size equal to the limit is accepted and one more breaks the reader
  // from the header alone. Field lengths must fill the fields size exactly. With size 6 and a
  // length of 3, only 2 bytes remain after the 4-byte length, so it runs past the end; with size
  // 8, a length of 3 leaves 1 byte over, too few for another length. Two zero lengths fill 8 bytes
  // exactly.
  const std::vector<Row> rows = {
      {"body over the limit", raw_header(FrameKind::Call, 0, kMaxFrameBody + 1), true},
      {"fields over the limit", raw_header(FrameKind::Call, kMaxFrameFields + 1, 0), true},
      {"both at the limit, still coming",
       raw_header(FrameKind::Call, kMaxFrameFields, kMaxFrameBody), false},
      {"a length cut short", raw_header(FrameKind::Call, 3, 0) + "abc", true},
      {"a field past the end", raw_header(FrameKind::Call, 6, 0) + u32(3) + "ab", true},
      {"a field short of the end", raw_header(FrameKind::Call, 8, 0) + u32(3) + "abcd", true},
      {"fields that add up", raw_header(FrameKind::Call, 8, 0) + u32(0) + u32(0), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FrameReader reader;
    // A valid Forget frame follows each row. After a broken frame it must not come out, which
    // shows the reader does not look for a new start. In the row at both limits its bytes are
    // swallowed as part of the fields still awaited.
    const auto frames = feed(reader, row.bytes + frame_bytes(FrameKind::Forget, 0, 0, 1, {}, ""),
                             row.bytes.size() + 64);
    EXPECT_EQ(reader.broken(), row.broken);
    EXPECT_FALSE(reader.has_frame());
    if (row.broken) {
      EXPECT_TRUE(frames.empty());
      // Empty room and no frame are how a caller that keeps looping finds out that nothing more
      // will be read.
      EXPECT_TRUE(reader.space().empty());
      EXPECT_FALSE(reader.next());
    }
  }
}

TEST(DirectFrameTest, ALargeBodyIsReadStraightIntoPlace) {
  // At 20 MiB the body is far larger than a usual read, so the test shows that the room grows to
  // the announced body size once the head is in.
  const std::string body(20 * 1024 * 1024, 'b');
  const std::string head = frame_head(FrameKind::Call, 0, 1, 1, {"c", "o", "h"}, body.size());
  FrameReader reader;
  auto space = reader.space();
  ASSERT_GE(space.size(), head.size());
  std::memcpy(space.data(), head.data(), head.size());
  reader.commit(head.size());
  // The call must find no frame yet; by then the head, fields included, has been committed and the
  // reader knows how much body to expect.
  EXPECT_FALSE(reader.next());
  // The whole body fits in the room given next: one read takes it.
  space = reader.space();
  ASSERT_GE(space.size(), body.size());
  std::memcpy(space.data(), body.data(), body.size());
  reader.commit(body.size());
  EXPECT_TRUE(reader.has_frame());
  auto frame = reader.next();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->body.size(), body.size());
  EXPECT_EQ(frame->body, body);
  EXPECT_EQ(reader.held(), 0u);
}

TEST(DirectFrameTest, CallsAndAnswersAreTakenOnlyInTheirShape) {
  // The size fields are left at 0 whatever the fields and body hold, since these functions are
  // given a frame that has already been cut apart.
  auto frame = [](FrameKind kind, std::uint32_t detail, std::vector<std::string> fields,
                  std::string body) {
    return Frame{
        {static_cast<std::uint32_t>(kind), detail, 5, 6, 0, 0}, std::move(fields), std::move(body)};
  };
  const std::string id(32, 'a');
  struct Row {
    const char* name;
    Frame frame;
    bool call, answer;
  };
  // Each row says which of the two functions may accept it, and no row is accepted by both. The
  // forget row has the three fields of a call, so it is refused for its kind alone. The raw
  // details 1 to 5 are the known answer kinds and 6 lies just past them.
  const std::vector<Row> rows = {
      {"call", frame(FrameKind::Call, 0, {"c", "o", "h"}, "b"), true, false},
      {"call with two fields", frame(FrameKind::Call, 0, {"c", "o"}, ""), false, false},
      {"call with four fields", frame(FrameKind::Call, 0, {"c", "o", "h", "x"}, ""), false, false},
      {"forget", frame(FrameKind::Forget, 0, {"c", "o", "h"}, ""), false, false},
      {"json", frame(FrameKind::Answer, 1, {}, "{}"), false, true},
      {"bytes", frame(FrameKind::Answer, 2, {}, "\0"s), false, true},
      {"error", frame(FrameKind::Answer, 3, {}, R"("no")"), false, true},
      {"parked", frame(FrameKind::Answer, 4, {}, id), false, true},
      {"parked, short id", frame(FrameKind::Answer, 4, {}, id.substr(1)), false, false},
      {"parked, upper-case id", frame(FrameKind::Answer, 4, {}, std::string(32, 'A')), false,
       false},
      {"dropped", frame(FrameKind::Answer, 5, {}, ""), false, true},
      {"dropped with a body", frame(FrameKind::Answer, 5, {}, "x"), false, false},
      {"unknown answer kind", frame(FrameKind::Answer, 6, {}, ""), false, false},
      {"answer with fields", frame(FrameKind::Answer, 1, {"x"}, "{}"), false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto call = read_call(row.frame);
    EXPECT_EQ(call.has_value(), row.call);
    if (call) {
      EXPECT_EQ(call->id, 5u);
      EXPECT_EQ(call->document, 6u);
      // Joining four different one-letter parts checks in one comparison that each field landed in
      // its own member: a swapped origin and head would give chob.
      EXPECT_EQ(call->command + call->origin + call->head + call->body, "cohb");
    }
    auto answer = read_answer(row.frame);
    EXPECT_EQ(answer.has_value(), row.answer);
    if (answer) {
      EXPECT_EQ(answer->id, 5u);
      EXPECT_EQ(static_cast<std::uint32_t>(answer->kind), row.frame.header.detail);
      EXPECT_EQ(answer->body, row.frame.body);
    }
  }
}

}  // namespace
}  // namespace zunelo::direct
