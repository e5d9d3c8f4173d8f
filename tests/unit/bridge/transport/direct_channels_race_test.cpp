/*
 * Drives DirectChannels over real socket pairs. Peer plays the page's end, writing call frames and
 * reading the frames that come back, while Host supplies the service "svc" and passes each request
 * on to an IpcEndpoint. The tests cover answers compared with the fetch path, answers from other
 * threads, closed channels and forgotten documents, broken frames, the limits on running calls and
 * queued answers, and the scripts sent to a page. Handlers run on the channels' own thread, so
 * tests wait for a condition with wait_for before they go on.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/direct_frame.hpp"
#include "base/percent.hpp"
#include "bridge/acl/origin.hpp"
#include "bridge/transport/call_order.hpp"
#include "bridge/transport/direct_call.hpp"
#include "bridge/transport/direct_channels.hpp"
#include "bridge/transport/ipc_endpoint.hpp"
#include "support/bridge_transport.hpp"

namespace zunelo::bridge {
namespace {

using namespace std::chrono_literals;
using direct::AnswerKind;
using direct::FrameKind;
using namespace std::string_literals;
using testing::kTestKey;

// A bound on each wait, not a delay: waits end as soon as what they wait for is there.
constexpr auto kDeadline = 10s;
constexpr const char* kOrigin = "zunelo://localhost";

// Waits for `holds` to become true, for at most the deadline.
template <typename Holds>
bool wait_for(Holds holds) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  // The condition is tested before the clock, so one that already holds costs no sleep. It runs on
  // the test's thread and has to do its own locking for what the channels' thread writes.
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Lines are separated, not ended, by CRLF: two headers give "A: 1\r\nB: 2", and none give an empty
// string.
std::string head_lines(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out;
  for (const auto& [name, value] : headers) {
    if (!out.empty()) out += "\r\n";
    out += name + ": " + value;
  }
  return out;
}

// The headers of a call that is accepted. Key and content type are parameters because rows below
// vary them; rows without a callback id or without a key spell out their headers.
std::vector<std::pair<std::string, std::string>> call_headers(
    std::string key = kTestKey, std::string type = "application/json") {
  return {{"Content-Type", std::move(type)},
          {"Zunelo-Callback", "1"},
          {"Zunelo-Error", "2"},
          {"Zunelo-Invoke-Key", std::move(key)}};
}

// The fields go in the order command, origin, head lines. The head states the body's size, so the
// body has to follow it directly and in full.
std::string call_frame(std::uint64_t id, std::uint64_t document, const std::string& command,
                       const std::string& head, const std::string& body,
                       const std::string& origin = kOrigin) {
  return direct::frame_head(FrameKind::Call, 0, id, document, {command, origin, head},
                            body.size()) +
         body;
}

// Names a document and nothing else: no call id, no fields, no body.
std::string forget_frame(std::uint64_t document) {
  return direct::frame_head(FrameKind::Forget, 0, 0, document, {}, 0);
}

// The extension's end of a channel, blocking, read with a deadline.
class Peer {
 public:
  explicit Peer(DirectChannels& channels, const std::string& label = "main") {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // This end stays with the Peer; the other is handed to the channels, and the Peer does not
    // close it.
    fd_ = ends[0];
    channels.add(ends[1], WebviewRef{label, label, [](const std::string&) {}});
  }
  ~Peer() { close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  void close() {
    // Setting fd_ to -1 makes a second close do nothing, as when a test closes the peer and the
    // destructor runs later.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed socket into an error return; otherwise SIGPIPE
      // would end the test process. A send may take part of the bytes, hence the loop.
      const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // The next frame; nothing at the deadline or once the host closed its end (closed() says).
  std::optional<direct::Frame> next() {
    // One deadline for the whole frame, however many reads it takes.
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
      // Asks the reader first, because one read can bring in several frames. Polling first could
      // wait for bytes that have already arrived.
      if (auto frame = reader_.next()) return frame;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd fd{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
        return std::nullopt;
      auto space = reader_.space();
      const auto got = ::read(fd_, space.data(), space.size());
      // Zero is the end of the stream. A read error counts as closed too, while running out of
      // time leaves closed_ as it was.
      if (got <= 0) {
        closed_ = true;
        return std::nullopt;
      }
      reader_.commit(static_cast<std::size_t>(got));
    }
  }
  std::optional<direct::AnswerFrame> answer() {
    auto frame = next();
    // Takes the next frame in line. A test that also expects scripts has to read them with next()
    // in the order they were sent.
    if (!frame) return std::nullopt;
    return direct::read_answer(std::move(*frame));
  }
  // True once the host closed its end (waits for it at most the deadline).
  bool sees_close() {
    while (!closed_) {
      // Frames that arrive before the end are dropped. Nothing read and closed_ still unset means
      // that the deadline passed.
      if (!next() && !closed_) return false;
    }
    return true;
  }

 private:
  int fd_ = -1;
  // Keeps the bytes of an unfinished frame from one call of next() to the following one.
  direct::FrameReader reader_;
  bool closed_ = false;
};

// A host whose service "svc" answers "json" with its body, "bytes" with its body as bytes,
// "origin" with the origin the call was credited to, and holds the responders of "hold".
struct Host {
  // The members are built before this body runs, so endpoint already refers to host when its
  // fields are set. No call can come in until a Peer is added. The service captures this, so a
  // Host has to stay where it is.
  Host() {
    host.invoke_key = kTestKey;
    host.authorize = allow.fn();
    host.find_service = testing::single_service("svc", [this](Invoke invoke) { handle(invoke); });
  }

  void handle(Invoke& invoke) {
    // A call's body arrives as raw bytes or as parsed JSON, depending on its content type. JSON is
    // written out again, so the "json" command answers with the same value in serialized form.
    const std::string text =
        std::holds_alternative<Bytes>(invoke.body)
            ? std::get<Bytes>(invoke.body).data
            : boost::json::serialize(std::get<boost::json::value>(invoke.body));
    if (invoke.command == "json") return invoke.respond(testing::ok_json(text));
    if (invoke.command == "bytes") return invoke.respond(InvokeResponse::bytes(text));
    if (invoke.command == "origin") {
      return invoke.respond(InvokeResponse::json(boost::json::string(invoke.webview.origin)));
    }
    if (invoke.command == "big") {
      // The body is the wanted size in decimal.
      return invoke.respond(InvokeResponse::bytes(std::string(std::stoul(text), 'x')));
    }
    if (invoke.command == "script") {
      // Into the page of the web view "other", from this thread, the channels' own.
      const bool sent = channels.run_script("other", "from a handler");
      return invoke.respond(testing::ok_json(sent ? "true" : "false"));
    }
    if (invoke.command == "hold") {
      // Runs on the channels' thread while the test reads the same members. Moving the responder
      // away leaves the call unanswered until the test uses it.
      std::lock_guard lock(mutex);
      held.push_back(std::move(invoke.respond));
      // served counts the calls that ever came and does not go down, while held shrinks with
      // take_held. outstanding_max keeps the largest number held at one time.
      ++served;
      outstanding_max = std::max(outstanding_max, held.size());
      return;
    }
    // Other command names end here. The row "handler throws" expects the exception's text back as
    // an error, in the form of a JSON string.
    throw std::runtime_error("boom");
  }
  std::size_t served_count() {
    std::lock_guard lock(mutex);
    return served;
  }
  std::vector<Responder> take_held() {
    std::lock_guard lock(mutex);
    // Leaves an empty list behind for the calls to come. The caller uses the responders after the
    // lock is released, so a handler can take it meanwhile.
    return std::exchange(held, {});
  }

  testing::AllowAll allow;
  BridgeHost host;
  IpcEndpoint endpoint{host};
  ChannelDataStore store;
  std::mutex mutex;
  std::vector<Responder> held;
  std::size_t served = 0;
  std::size_t outstanding_max = 0;
  // Declared last and so destroyed first: its callback uses endpoint, and the handlers behind it
  // use held and mutex.
  DirectChannels channels{[this](platform::SchemeRequest request, const WebviewRef& webview,
                                 platform::SchemeResponder respond) {
                            endpoint.handle(std::move(request), webview, std::move(respond));
                          },
                          store};
};

// The answer the fetch path gives the same call, as the transport hands it to the page.
direct::AnswerFrame fetch_path_answer(Host& host, const std::string& command,
                                      const std::vector<std::pair<std::string, std::string>>& head,
                                      const std::string& body) {
  // The command becomes part of a URL here, so characters such as "|" are percent-encoded; in a
  // frame it is sent as it is.
  platform::SchemeRequest request{"POST", "ipc://localhost/" + percent_encode(command), {}, body};
  for (const auto& header : head) request.headers.push_back(header);
  // The origin travels as a header on this path and as a field of its own in a frame.
  request.headers.emplace_back("Origin", kOrigin);
  // Copies what reaches the endpoint for an oversized body: the flag is set and the bytes are
  // gone.
  request.body_too_long = body.size() > kMaxCallBody;
  if (request.body_too_long) request.body.clear();
  std::optional<platform::SchemeResponse> response;
  host.endpoint.handle(request, WebviewRef{"main", "main", [](const std::string&) {}},
                       [&](platform::SchemeResponse answer) { response = std::move(answer); });
  // The answer has to be there when handle returns, so this works for commands that are answered
  // at once and not for "hold".
  EXPECT_TRUE(response);
  auto answer = direct_answer(std::move(*response));
  // There is no call id on this path; callers compare the kind and the body.
  return {0, answer.kind, std::move(answer.body)};
}

TEST(DirectChannelsTest, CallsAreAnsweredAsTheFetchPathAnswersThem) {
  struct Row {
    const char* name;
    std::string command;
    std::vector<std::pair<std::string, std::string>> head;
    std::string body;
    AnswerKind kind;
    std::string answer;  // empty: whatever the fetch path answers
  };
  // A wrong key gives Dropped while a missing one gives an error. The last row's body is one byte
  // over kMaxCallBody. Rows with an empty answer do not fix the wording, which then has to match
  // the fetch path's.
  const std::vector<Row> rows = {
      {"json", "plugin:svc|json", call_headers(), R"({"a":[1,"é"]})", AnswerKind::Json,
       R"({"a":[1,"é"]})"},
      {"no body", "plugin:svc|json", call_headers(), "", AnswerKind::Json, "{}"},
      {"bytes", "plugin:svc|bytes", call_headers(kTestKey, "application/octet-stream"),
       "\0\xff\r\n"s, AnswerKind::Bytes, "\0\xff\r\n"s},
      {"handler throws", "plugin:svc|throw", call_headers(), "{}", AnswerKind::Error, R"("boom")"},
      {"unknown command", "plugin:svc|missing", call_headers(), "{}", AnswerKind::Error, ""},
      {"unknown group", "plugin:nope|x", call_headers(), "{}", AnswerKind::Error, ""},
      {"wrong key", "plugin:svc|json", call_headers("wrong"), "{}", AnswerKind::Dropped, ""},
      {"no key",
       "plugin:svc|json",
       {{"Content-Type", "application/json"}},
       "{}",
       AnswerKind::Error,
       ""},
      {"broken JSON", "plugin:svc|json", call_headers(), "{", AnswerKind::Error, ""},
      {"unknown content type", "plugin:svc|json", call_headers(kTestKey, "text/html"), "{}",
       AnswerKind::Error, ""},
      {"no callback id",
       "plugin:svc|json",
       {{"Zunelo-Invoke-Key", kTestKey}, {"Zunelo-Error", "2"}},
       "{}",
       AnswerKind::Error,
       ""},
      {"body over the call limit", "plugin:svc|bytes",
       call_headers(kTestKey, "application/octet-stream"), std::string(kMaxCallBody + 1, 'b'),
       AnswerKind::Error, ""},
  };
  Host host;
  Peer peer(host.channels);
  std::uint64_t id = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The fetch path answers first, on the test's thread; then the same call goes over the socket.
    const auto expected = fetch_path_answer(host, row.command, row.head, row.body);
    ASSERT_TRUE(peer.send(call_frame(++id, 1, row.command, head_lines(row.head), row.body)));
    auto answer = peer.answer();
    ASSERT_TRUE(answer);
    // The id goes up with each row, so a late answer to an earlier row would not match.
    EXPECT_EQ(answer->id, id);
    EXPECT_EQ(answer->kind, row.kind);
    EXPECT_EQ(answer->kind, expected.kind);
    EXPECT_EQ(answer->body, expected.body);
    if (!row.answer.empty()) {
      EXPECT_EQ(answer->body, row.answer);
    }
    if (row.kind == AnswerKind::Error && row.answer.empty()) {
      // A refusal's text, as a JSON string.
      EXPECT_EQ(answer->body.front(), '"');
    }
  }
}

TEST(DirectChannelsTest, TheCallIsCreditedToTheFramesOriginNotTheHeads) {
  struct Row {
    std::string origin;
    std::vector<std::pair<std::string, std::string>> extra;
    std::string credited;
  };
  // The second and third rows add a header that contradicts the frame's origin, once for each
  // spelling of the name. The frame's origin has to win both times.
  const std::vector<Row> rows = {
      {kOrigin, {}, kOrigin},
      {kOrigin, {{"Origin", "https://evil.test"}}, kOrigin},
      {"https://page.test", {{"origin", "zunelo://localhost"}}, "https://page.test"},
  };
  Host host;
  Peer peer(host.channels);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.origin);
    auto head = call_headers();
    head.insert(head.end(), row.extra.begin(), row.extra.end());
    ASSERT_TRUE(
        peer.send(call_frame(1, 1, "plugin:svc|origin", head_lines(head), "{}", row.origin)));
    auto answer = peer.answer();
    ASSERT_TRUE(answer);
    // The handler answers with the origin as a JSON string, and the expectation passes through
    // url_origin to have the same form.
    EXPECT_EQ(answer->body, boost::json::serialize(boost::json::string(url_origin(row.credited))));
  }
}

TEST(DirectChannelsTest, AnswersFromOtherThreadsReachTheirCalls) {
  Host host;
  Peer peer(host.channels);
  constexpr std::uint64_t kCalls = 64;
  // All the frames go out in one buffer, so the host has to find their boundaries itself.
  std::string calls;
  for (std::uint64_t id = 1; id <= kCalls; ++id)
    calls += call_frame(id, 1, "plugin:svc|hold", head_lines(call_headers()), std::to_string(id));
  ASSERT_TRUE(peer.send(calls));
  // No call is answered until all 64 are held, which makes them outstanding together.
  ASSERT_TRUE(wait_for([&] { return host.served_count() == kCalls; }));
  auto held = host.take_held();
  // Answered last call first, each from a thread of its own.
  std::vector<std::thread> threads;
  for (std::size_t i = held.size(); i-- > 0;) {
    // Calls of one document are served in order, so held[i] belongs to call i + 1 and is answered
    // with that number. In the loop below the body then has to equal the id: held[4] gives "5",
    // for call 5.
    threads.emplace_back(
        [respond = held[i], i] { respond(testing::ok_json(std::to_string(i + 1))); });
  }
  for (auto& thread : threads) thread.join();
  // Ids start at 1, so slot 0 stays unused.
  std::vector<bool> seen(kCalls + 1);
  // The order of arrival is open. What counts is that each body matches its id and that no id
  // comes twice.
  for (std::uint64_t n = 0; n < kCalls; ++n) {
    auto answer = peer.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, std::to_string(answer->id));
    EXPECT_FALSE(seen[answer->id]);
    seen[answer->id] = true;
  }
}

TEST(DirectChannelsTest, AClosedChannelsRunningCallsAnswerIntoNothing) {
  Host host;
  {
    // The inner scope ends with the Peer's destructor, which closes the socket while both calls
    // are still held.
    Peer peer(host.channels);
    ASSERT_TRUE(peer.send(call_frame(1, 1, "plugin:svc|hold", head_lines(call_headers()), "{}") +
                          call_frame(2, 1, "plugin:svc|hold", head_lines(call_headers()), "{}")));
    ASSERT_TRUE(wait_for([&] { return host.served_count() == 2; }));
  }
  // Waits until the host has noticed the close, so that the responders below are used after the
  // channel is gone and not before.
  ASSERT_TRUE(wait_for([&] { return host.channels.size() == 0; }));
  auto held = host.take_held();
  // One late answer comes from another thread and one from the test's own; both have to pass
  // without effect.
  std::thread other([respond = held[0]] { respond(testing::ok_json("1")); });
  other.join();
  held[1](testing::ok_json("2"));
  // With its one channel gone, the web view cannot be reached with a script.
  EXPECT_FALSE(host.channels.run_script("main", "x"));
  // The other channels go on.
  Peer next(host.channels);
  ASSERT_TRUE(next.send(call_frame(3, 1, "plugin:svc|json", head_lines(call_headers()), "[3]")));
  auto answer = next.answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "[3]");
}

TEST(DirectChannelsTest, AForgottenDocumentsAnswersAreDropped) {
  Host host;
  Peer peer(host.channels);
  // Calls 1 and 3 belong to document 1, call 2 to document 2; all three are held.
  ASSERT_TRUE(peer.send(call_frame(1, 1, "plugin:svc|hold", head_lines(call_headers()), "{}") +
                        call_frame(2, 2, "plugin:svc|hold", head_lines(call_headers()), "{}") +
                        call_frame(3, 1, "plugin:svc|hold", head_lines(call_headers()), "{}")));
  ASSERT_TRUE(wait_for([&] { return host.served_count() == 3; }));
  ASSERT_TRUE(peer.send(forget_frame(1)));
  // Forget is read before the answers that follow it: a call after it shows it was taken.
  ASSERT_TRUE(peer.send(call_frame(4, 3, "plugin:svc|json", head_lines(call_headers()), "[4]")));
  auto first = peer.answer();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 4u);
  auto held = host.take_held();
  // The two answers for the forgotten document are given before the one for document 2. If they
  // were not dropped, they would arrive ahead of it and the id below would be 1.
  held[0](testing::ok_json("1"));
  held[2](testing::ok_json("3"));
  held[1](testing::ok_json("2"));
  auto answer = peer.answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, 2u);
  // Document 1 is not remembered once its calls are done: a later call of that number (which
  // the extension never makes) is answered.
  ASSERT_TRUE(peer.send(call_frame(5, 1, "plugin:svc|json", head_lines(call_headers()), "[5]")));
  answer = peer.answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, 5u);
}

TEST(DirectChannelsTest, AProtocolBreakClosesOnlyThatChannel) {
  const std::string head = head_lines(call_headers());
  // Builds a frame with arbitrary kind and fields whose stated body size is right, so that the
  // row's own break is the thing refused.
  auto raw = [](FrameKind kind, const std::vector<std::string_view>& fields,
                const std::string& body) {
    return direct::frame_head(kind, 1, 1, 1, fields, body.size()) + body;
  };
  struct Row {
    const char* name;
    std::string bytes;
  };
  // The row "fields that do not add up" gets a 9 written over four bytes of its head, which no
  // longer fits the three-byte field. The last row sends a head alone: the stated size is already
  // over the limit, and the channel has to close without waiting for a body.
  const std::vector<Row> rows = {
      {"unknown kind", raw(static_cast<FrameKind>(99), {}, "")},
      {"an answer from the page", raw(FrameKind::Answer, {}, "{}")},
      {"a script from the page", raw(FrameKind::Script, {}, "x")},
      {"a call with two fields", raw(FrameKind::Call, {"plugin:svc|json", kOrigin}, "{}")},
      {"a head line without a name", raw(FrameKind::Call, {"plugin:svc|json", kOrigin, ": x"}, "")},
      {"a head line without a colon",
       raw(FrameKind::Call, {"plugin:svc|json", kOrigin, head + "\r\nnothing"}, "")},
      {"fields that do not add up",
       direct::frame_head(FrameKind::Call, 0, 1, 1, {"abc"}, 0).replace(32, 4, "\x09\0\0\0", 4) +
           "abc"},
      {"a body over the limit",
       direct::frame_head(FrameKind::Call, 0, 1, 1, {}, direct::kMaxFrameBody + 1)},
  };
  Host host;
  // Stays open over all the rows and makes a call after each break, which shows that the other
  // channels are still served.
  Peer other(host.channels, "other");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Peer peer(host.channels);
    ASSERT_TRUE(peer.send(row.bytes));
    // The host's only reaction is to close; the page gets no answer to read.
    EXPECT_TRUE(peer.sees_close());
    ASSERT_TRUE(other.send(call_frame(7, 1, "plugin:svc|json", head, "[7]")));
    auto answer = other.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "[7]");
  }
}

TEST(DirectChannelsTest, AtMostSoManyCallsOfAChannelRunAtOnce) {
  Host host;
  Peer peer(host.channels);
  constexpr std::size_t kCalls = kMaxRunningCalls + 100;
  std::string calls;
  for (std::size_t id = 1; id <= kCalls; ++id)
    calls += call_frame(id, 1, "plugin:svc|hold", head_lines(call_headers()), "{}");
  // The host stops taking calls at the limit, so this blocking send may not finish until answers
  // are given. On the test's thread it could wait for answers that the same thread has yet to
  // give.
  std::thread writer([&] { EXPECT_TRUE(peer.send(calls)); });
  // Equality is enough: with nothing answered yet, the number served cannot go past the limit.
  ASSERT_TRUE(wait_for([&] { return host.served_count() == kMaxRunningCalls; }));
  std::size_t answered = 0;
  // Each round answers the calls held, reads exactly as many answers, and then waits for at least
  // one new call, so take_held does not come back empty. The rounds end when all kMaxRunningCalls
  // + 100 calls have been answered.
  while (answered < kCalls) {
    auto held = host.take_held();
    for (auto& respond : held) respond(testing::ok_json("0"));
    for (std::size_t n = 0; n < held.size(); ++n) ASSERT_TRUE(peer.answer());
    answered += held.size();
    if (answered < kCalls) {
      ASSERT_TRUE(wait_for([&] { return host.served_count() > answered; }));
    }
  }
  writer.join();
  // Equality shows both sides: the limit is reached, and no further call runs beside that many.
  EXPECT_EQ(host.outstanding_max, kMaxRunningCalls);
}

TEST(DirectChannelsTest, APeerThatDoesNotReadStopsTheReadingOfItsCalls) {
  Host host;
  constexpr std::size_t kAnswer = 1024 * 1024;
  constexpr std::size_t kCalls = 200;
  std::atomic<std::size_t> read{0};
  std::atomic<std::size_t> most_unread{0};
  std::atomic<std::size_t> served{0};
  // Replaces the service before a peer connects, so no call is running while it changes.
  host.host.find_service = testing::single_service("svc", [&](const Invoke& invoke) {
    // The answers produced so far, this one included, minus those the test has read: what is
    // waiting in the queue or in the socket's buffers.
    const std::size_t unread = ++served - read.load();
    // Load and store are separate steps, which is enough because the handlers run on one thread
    // and nothing else writes this value.
    most_unread = std::max(most_unread.load(), unread);
    invoke.respond(InvokeResponse::bytes(std::string(kAnswer, 'x')));
  });
  Peer peer(host.channels);
  std::string calls;
  for (std::size_t id = 1; id <= kCalls; ++id)
    calls += call_frame(id, 1, "plugin:svc|big", head_lines(call_headers()), "{}");
  ASSERT_TRUE(peer.send(calls));
  // Reading starts once more answers have been produced than the queue's bound allows for, so the
  // limit is really put to use.
  ASSERT_TRUE(wait_for([&] { return served.load() > kMaxQueuedAnswerBytes / kAnswer; }));
  for (std::size_t n = 0; n < kCalls; ++n) {
    auto answer = peer.answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body.size(), kAnswer);
    ++read;
  }
  // The answers the queue may hold past its bound, plus what the socket's buffers hold.
  EXPECT_LE(most_unread.load(), kMaxQueuedAnswerBytes / kAnswer + 4);
}

TEST(DirectChannelsTest, AnAnswerTooLargeForAFrameIsParkedForItsDocument) {
  Host host;
  Peer peer(host.channels);
  // One byte more than a frame's body may have, so the answer cannot be sent in a frame.
  const std::string size = std::to_string(direct::kMaxFrameBody + 1);
  ASSERT_TRUE(peer.send(call_frame(1, 1, "plugin:svc|big", head_lines(call_headers()), size)));
  auto answer = peer.answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, AnswerKind::Parked);
  // The body of a Parked answer is the id in the store. Asking with another origin gives nothing
  // and leaves the payload in place, as the next take shows.
  EXPECT_FALSE(host.store.take(answer->body, PayloadOwner{"main", "https://other.test"}));
  auto payload = host.store.take(answer->body, PayloadOwner{"main", url_origin(kOrigin)});
  ASSERT_TRUE(payload);
  EXPECT_EQ(payload->kind, ChannelPayload::Kind::Bytes);
  EXPECT_EQ(payload->data.size(), direct::kMaxFrameBody + 1);
}

TEST(DirectChannelsTest, AGoneWebViewsChannelsAreClosedAndNoOtherView) {
  Host host;
  Peer gone(host.channels, "gone");
  Peer kept(host.channels, "kept");
  // Channels are picked by web view label. Closing comes from the host here, so the peer sees the
  // end of its stream.
  host.channels.close_webview("gone");
  EXPECT_TRUE(gone.sees_close());
  ASSERT_TRUE(kept.send(call_frame(1, 1, "plugin:svc|json", head_lines(call_headers()), "[1]")));
  auto answer = kept.answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "[1]");
}

TEST(DirectChannelsTest, ACallDecodedOnAnotherThreadGoesOnOnTheChannelsThreadInItsTurn) {
  testing::AllowAll allow;
  BridgeHost bridge_host{
      kTestKey, allow.fn(), testing::single_service("svc", [](const Invoke& invoke) {
        invoke.respond(testing::ok_json(
            std::to_string(std::get<boost::json::value>(invoke.body).as_array().size())));
      })};
  // endpoint needs the channels to post back to, and the channels need endpoint for their calls.
  // The pointer breaks that circle and is set further down, before a peer can make a call.
  DirectChannels* channels = nullptr;
  std::vector<std::thread> decoders;
  // The endpoint hands over two functions: work may run on another thread, and done has to run on
  // the channels' thread afterwards. A new thread runs the first and posts the second.
  IpcEndpoint endpoint(bridge_host, [&](std::function<void()> work, std::function<void()> done) {
    decoders.emplace_back([&channels, work = std::move(work), done = std::move(done)]() mutable {
      work();
      channels->post(std::move(done));
    });
  });
  DirectChannels direct([&](platform::SchemeRequest request, const WebviewRef& webview,
                            platform::SchemeResponder respond) {
    endpoint.handle(std::move(request), webview, std::move(respond));
  });
  channels = &direct;
  Peer peer(direct);
  // Over the size decoded in place, then a small call of the same document behind it.
  std::string large = "[0";
  while (large.size() <= kInlineDecodeLimit) large += ",0";
  large += "]";
  const std::string head = head_lines(call_headers());
  // The second call is small enough to be decoded in place and is ready sooner, but has to wait
  // for the first, which belongs to the same document.
  ASSERT_TRUE(peer.send(call_frame(1, 1, "plugin:svc|json", head, large) +
                        call_frame(2, 1, "plugin:svc|json", head, "[1]")));
  auto first = peer.answer();
  auto second = peer.answer();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id, 1u);
  // The service answers with the number of elements. An array of n zeros is 2n + 1 characters
  // long: "[0,0,0]" has 7, and (7 - 1) / 2 = 3.
  EXPECT_EQ(first->body, std::to_string((large.size() - 1) / 2));
  EXPECT_EQ(second->id, 2u);
  peer.close();
  // Once the channel is gone no further call can add to decoders. The threads have to be joined
  // before the vector is destroyed, as destroying a joinable thread ends the process.
  ASSERT_TRUE(wait_for([&] { return direct.size() == 0; }));
  for (auto& decoder : decoders) decoder.join();
}

TEST(DirectChannelsTest, ScriptsGoOverTheChannelThatLastCalled) {
  Host host;
  Peer first(host.channels);
  // An open channel is not enough: until a page has made a call over it, no script is sent.
  EXPECT_FALSE(host.channels.run_script("main", "before"));
  Peer second(host.channels);
  const std::string head = head_lines(call_headers());
  auto call = [&](Peer& peer) {
    // Waiting for the answer makes sure that the host has taken the call before the test sends a
    // script.
    ASSERT_TRUE(peer.send(call_frame(1, 1, "plugin:svc|json", head, "[]")));
    ASSERT_TRUE(peer.answer());
  };
  auto script = [](Peer& peer) {
    auto frame = peer.next();
    EXPECT_TRUE(frame);
    if (!frame) return std::string("<none>");
    EXPECT_EQ(frame->header.kind, static_cast<std::uint32_t>(FrameKind::Script));
    return frame->body;
  };
  call(first);
  EXPECT_TRUE(host.channels.run_script("main", "one"));
  EXPECT_EQ(script(first), "one");
  // Both channels belong to "main". After this call the second is the latest caller, and scripts
  // move over to it.
  call(second);
  EXPECT_TRUE(host.channels.run_script("main", "two"));
  EXPECT_EQ(script(second), "two");
  EXPECT_FALSE(host.channels.run_script("other", "three"));
  // A handler that sends a script to another view's channel, from the channels' thread.
  // The other view's channel comes first in the channels' turn.
  Peer other(host.channels, "other");
  call(other);
  Peer caller(host.channels);
  ASSERT_TRUE(caller.send(call_frame(2, 1, "plugin:svc|script", head, "[]")));
  auto sent = caller.answer();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->body, "true");
  EXPECT_EQ(script(other), "from a handler");
  other.close();
  caller.close();
  second.close();
  ASSERT_TRUE(wait_for([&] { return host.channels.size() == 1; }));
  // The channel of first is still open and has called once, yet the script does not fall back to
  // it after the later callers have closed.
  EXPECT_FALSE(host.channels.run_script("main", "four"));
  EXPECT_FALSE(host.channels.run_script("other", "five"));
}

// A function call goes as data, in order with the scripts sent before and after it.
TEST(DirectChannelsTest, FunctionCallsGoInOrderWithScripts) {
  Host host;
  Peer peer(host.channels);
  // Same rule as for scripts: nothing is sent before the page's first call.
  EXPECT_FALSE(host.channels.apply_function("main", "f", "[]"));
  ASSERT_TRUE(peer.send(call_frame(1, 1, "plugin:svc|json", head_lines(call_headers()), "[]")));
  ASSERT_TRUE(peer.answer());
  EXPECT_TRUE(host.channels.run_script("main", "one"));
  EXPECT_TRUE(host.channels.apply_function("main", "__deliver", R"([{"a":1},[2]])"));
  EXPECT_TRUE(host.channels.run_script("main", "three"));
  struct Sent {
    FrameKind kind;
    std::vector<std::string> fields;
    std::string body;
  };
  // The function's name is the frame's one field and the argument list is its body, unchanged JSON
  // text. Script frames have no fields.
  const Sent expected[] = {{FrameKind::Script, {}, "one"},
                           {FrameKind::Apply, {"__deliver"}, R"([{"a":1},[2]])"},
                           {FrameKind::Script, {}, "three"}};
  for (const auto& want : expected) {
    SCOPED_TRACE(want.body);
    auto frame = peer.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header.kind, static_cast<std::uint32_t>(want.kind));
    // The frames are read one by one, so the comparison also fixes the order: script, function
    // call, script.
    EXPECT_EQ(frame->fields, want.fields);
    EXPECT_EQ(frame->body, want.body);
  }
  peer.close();
  ASSERT_TRUE(wait_for([&] { return host.channels.size() == 0; }));
  EXPECT_FALSE(host.channels.apply_function("main", "f", "[]"));
}

}  // namespace
}  // namespace zunelo::bridge
