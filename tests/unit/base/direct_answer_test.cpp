/*
 * Builds frames by hand, passes them to read_host_frame and checks which alternative of the
 * returned HostFrame variant comes back. An Answer frame becomes a Settle carrying the call's id,
 * a way to settle it and a body; a Script frame becomes RunScript and an Apply frame becomes
 * ApplyFunction. A frame whose header, fields or body do not fit its kind becomes Broken. Text
 * bodies have ill-formed UTF-8 replaced on the way through, while byte answers pass unchanged. The
 * cases share no state, so they can run in any order.
 */
#include "base/direct_answer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace zunelo::direct {
namespace {

// The header's fields size stays 0 even when fields are passed, so read_host_frame is tested on
// the decoded fields vector and not on that number. Braced initializers are evaluated left to
// right, which is why body.size() is read before the body is moved away; swapping the two would
// record the size of a moved-from string.
Frame frame(FrameKind kind, std::uint32_t detail, std::uint64_t id, std::string body,
            std::vector<std::string> fields = {}, std::uint64_t document = 0) {
  return Frame{FrameHeader{static_cast<std::uint32_t>(kind), detail, id, document, 0,
                           static_cast<std::uint32_t>(body.size())},
               std::move(fields), std::move(body)};
}

// An answer's kind travels in the header's detail, not in its kind, and the document stays 0
// because the id alone names the call.
Frame answer(AnswerKind kind, std::uint64_t id, std::string body) {
  return frame(FrameKind::Answer, static_cast<std::uint32_t>(kind), id, std::move(body));
}

TEST(DirectAnswerTest, AnAnswerSettlesItsCallAsItsKindSays) {
  using Way = Settle::Way;
  const std::string id = "0123456789abcdef0123456789abcdef";
  struct Row {
    std::string name;
    Frame frame;
    Way way;
    std::string body;
  };
  // The first row's body holds the six characters of a JSON escape, which must not be decoded; the
  // second holds raw two-, three- and four-byte UTF-8 sequences, which must not be escaped. The
  // byte strings are built with an explicit length of 2, since a plain literal would end at its
  // leading NUL.
  const std::vector<Row> rows = {
      {"json resolves with the text", answer(AnswerKind::Json, 7, "{\"a\":\"\\u2028\"}"),
       Way::ResolveJson, "{\"a\":\"\\u2028\"}"},
      {"json text stays as it came",
       answer(AnswerKind::Json, 7, "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\""), Way::ResolveJson,
       "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\""},
      {"bytes resolve with the bytes", answer(AnswerKind::Bytes, 7, std::string("\0\xff", 2)),
       Way::ResolveBytes, std::string("\0\xff", 2)},
      {"empty bytes", answer(AnswerKind::Bytes, 7, ""), Way::ResolveBytes, ""},
      {"an error rejects with its text", answer(AnswerKind::Error, 7, "\"Command x not allowed\""),
       Way::RejectJson, "\"Command x not allowed\""},
      {"parked resolves with the id", answer(AnswerKind::Parked, 7, id), Way::ResolveParked, id},
      {"dropped never settles", answer(AnswerKind::Dropped, 7, ""), Way::Forget, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows are const and the call consumes its frame, so each row is copied first.
    Frame copy = row.frame;
    const HostFrame read = read_host_frame(std::move(copy));
    const auto* settle = std::get_if<Settle>(&read);
    ASSERT_NE(settle, nullptr);
    // The id is checked for the Forget row too: a dropped call still has to be identified so that
    // its entry can be let go.
    EXPECT_EQ(settle->id, 7u);
    EXPECT_EQ(settle->way, row.way);
    EXPECT_EQ(settle->body, row.body);
  }
}

// An error's text may hold a page's bytes; the page reads it as the endpoint's response.json()
// would: each ill-formed part one U+FFFD. Bytes stay bytes.
TEST(DirectAnswerTest, AnAnswerTextThatIsNotUtf8IsReadWithReplacement) {
  const std::string replacement = "\xef\xbf\xbd";
  struct Row {
    std::string name;
    std::string body;
    std::string text;
  };
  // The number of replacements follows how far each sequence was valid. E4 B8 is a good start of a
  // three-byte character, so cutting it short gives one U+FFFD. C0 can start nothing and AF is
  // then a stray continuation, giving two; ED does not allow A0 after it, so ED A0 80 gives three.
  // The first row's literal is split because a following b would be taken as part of the hex
  // escape.
  const std::vector<Row> rows = {
      {"a lone byte",
       "\"a\xff"
       "b\"",
       "\"a" + replacement + "b\""},
      {"a sequence cut short", "\"\xe4\xb8\"", "\"" + replacement + "\""},
      {"an overlong form", "\"\xc0\xaf\"", "\"" + replacement + replacement + "\""},
      {"a surrogate", "\"\xed\xa0\x80\"", "\"" + replacement + replacement + replacement + "\""},
      {"at the very end", "\"x\"\xf0", "\"x\"" + replacement},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Resolving and rejecting text must go through the same replacement, so both kinds are held to
    // the same expected string.
    for (AnswerKind kind : {AnswerKind::Json, AnswerKind::Error}) {
      const HostFrame read = read_host_frame(answer(kind, 1, row.body));
      const auto* settle = std::get_if<Settle>(&read);
      ASSERT_NE(settle, nullptr);
      EXPECT_EQ(settle->body, row.text);
    }
    const HostFrame bytes = read_host_frame(answer(AnswerKind::Bytes, 1, row.body));
    EXPECT_EQ(std::get<Settle>(bytes).body, row.body);
  }
}

// U+2028 reaches the source as its three raw bytes, neither escaped nor replaced, because it is
// well-formed UTF-8.
TEST(DirectAnswerTest, AScriptFrameRunsItsBody) {
  const HostFrame read =
      read_host_frame(frame(FrameKind::Script, 0, 0, "window.x = '\xe2\x80\xa8'"));
  const auto* script = std::get_if<RunScript>(&read);
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->source, "window.x = '\xe2\x80\xa8'");
}

// The function name comes from the single field and the arguments from the body, which stays JSON
// text and is not parsed into values here.
TEST(DirectAnswerTest, AnApplyFrameNamesItsFunctionAndArguments) {
  const HostFrame read =
      read_host_frame(frame(FrameKind::Apply, 0, 0, "[{\"a\":\"\xe2\x80\xa8\"},[1,2]]", {"f"}));
  const auto* apply = std::get_if<ApplyFunction>(&read);
  ASSERT_NE(apply, nullptr);
  EXPECT_EQ(apply->function, "f");
  EXPECT_EQ(apply->arguments, "[{\"a\":\"\xe2\x80\xa8\"},[1,2]]");
  // Arguments that are not UTF-8 are read as the engine reads any text, lossily.
  const HostFrame lossy = read_host_frame(frame(FrameKind::Apply, 0, 0, "[\"\xff\"]", {"f"}));
  EXPECT_EQ(std::get<ApplyFunction>(lossy).arguments, "[\"\xef\xbf\xbd\"]");
}

// Frames a host never sends: the channel closes rather than guess.
TEST(DirectAnswerTest, AFrameOutsideTheProtocolBreaksTheChannel) {
  struct Row {
    std::string name;
    Frame frame;
  };
  // Most rows spoil one thing in a frame that would otherwise be taken, so a failure points at one
  // check. A parked id must be 32 lower-case hex digits: 32 capital A's have the right length and
  // are hex, and are still refused for their case. Script and Apply frames belong to no call or
  // document, so a nonzero id, document or detail is enough to refuse them.
  const std::vector<Row> rows = {
      {"a parked id too short", answer(AnswerKind::Parked, 1, "42")},
      {"a parked id in capitals", answer(AnswerKind::Parked, 1, std::string(32, 'A'))},
      {"an empty parked id", answer(AnswerKind::Parked, 1, "")},
      {"a dropped call with an answer", answer(AnswerKind::Dropped, 1, "1")},
      {"an unknown answer kind", answer(static_cast<AnswerKind>(9), 1, "1")},
      {"answer kind 0", answer(static_cast<AnswerKind>(0), 1, "1")},
      {"an answer with fields", frame(FrameKind::Answer, 1, 1, "1", {"x"})},
      {"a script with fields", frame(FrameKind::Script, 0, 0, "1", {"x"})},
      {"a script with an id", frame(FrameKind::Script, 0, 3, "1")},
      {"a script for a document", frame(FrameKind::Script, 0, 0, "1", {}, 3)},
      {"a script with a detail", frame(FrameKind::Script, 1, 0, "1")},
      {"an apply without a function", frame(FrameKind::Apply, 0, 0, "[]")},
      {"an apply with an empty name", frame(FrameKind::Apply, 0, 0, "[]", {""})},
      {"an apply with two fields", frame(FrameKind::Apply, 0, 0, "[]", {"f", "g"})},
      {"an apply with an id", frame(FrameKind::Apply, 0, 3, "[]", {"f"})},
      {"an apply for a document", frame(FrameKind::Apply, 0, 0, "[]", {"f"}, 3)},
      {"an apply with a detail", frame(FrameKind::Apply, 1, 0, "[]", {"f"})},
      {"a call from the host", frame(FrameKind::Call, 0, 1, "", {"plugin:a|b", "null", ""})},
      {"a forget from the host", frame(FrameKind::Forget, 0, 0, "", {}, 1)},
      {"an unknown kind", frame(static_cast<FrameKind>(99), 0, 0, "")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Frame copy = row.frame;
    EXPECT_TRUE(std::holds_alternative<Broken>(read_host_frame(std::move(copy))));
  }
}

}  // namespace
}  // namespace zunelo::direct
