#include "bridge/transport/direct_channels.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/direct_frame.hpp"
#include "bridge/acl/origin.hpp"
#include "bridge/transport/call_order.hpp"
#include "bridge/transport/direct_call.hpp"

namespace zunelo::bridge {
namespace {

using direct::AnswerKind;
using direct::FrameKind;

// Reads of one channel in one turn of the loop, so that a flooding page does not keep the
// others waiting.
constexpr int kReadsPerTurn = 16;
// Pieces handed to one sendmsg.
constexpr std::size_t kPiecesPerWrite = 64;

// The eventfd of the channels whose thread this is: what is pushed on that thread is taken
// before it polls again, without a wake-up.
thread_local int serving_wake = -1;
// Something was pushed on that thread since it last looked.
thread_local bool pushed_here = false;

// An answer, or something for the page to run, on its way to the channel's thread.
struct Outgoing {
  // Answer: the answer to call `id`. Script: run the body. Apply: call `function` with the
  // body's arguments.
  FrameKind kind = FrameKind::Answer;
  std::uint64_t id = 0;
  std::uint64_t document = 0;
  DirectAnswer answer;  // a script's text, or a function's arguments, is the body
  std::string origin;   // of the calling document, should the answer have to be parked
  std::string function;
};

// What responders on any thread share with the channel's thread.
struct Link {
  std::mutex mutex;
  std::vector<Outgoing> incoming;
  bool closed = false;
  int wake = -1;

  // False once the channel is closed: the item goes nowhere.
  bool push(Outgoing item) {
    std::lock_guard lock(mutex);
    if (closed) return false;
    const bool was_empty = incoming.empty();
    incoming.push_back(std::move(item));
    // One wake-up is enough for a burst: the thread takes all that came.
    if (serving_wake == wake) {
      pushed_here = true;
    } else if (was_empty) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
    }
    return true;
  }
};

void close_link(Link& link) {
  std::lock_guard lock(link.mutex);
  link.closed = true;
  link.incoming.clear();
}

void set_non_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// One channel, as the channels' thread holds it.
struct Open {
  int fd = -1;
  WebviewRef webview;
  std::shared_ptr<Link> link;
  direct::FrameReader reader;
  std::deque<std::string> out;  // frame heads and bodies, in order
  std::size_t out_offset = 0;   // written of out.front()
  std::size_t out_bytes = 0;
  std::size_t running = 0;
  std::unordered_map<std::uint64_t, std::size_t> running_by_document;
  std::unordered_set<std::uint64_t> forgotten;
  std::vector<Outgoing> taking;  // what drain() took from the link
  bool closed = false;

  bool may_take_calls() const {
    return running < kMaxRunningCalls && out_bytes <= kMaxQueuedAnswerBytes;
  }
  void queue(FrameKind kind, std::uint32_t detail, std::uint64_t id, std::uint64_t document,
             std::string body, const std::vector<std::string_view>& fields = {}) {
    out.push_back(direct::frame_head(kind, detail, id, document, fields, body.size()));
    out_bytes += out.back().size() + body.size();
    if (!body.empty()) out.push_back(std::move(body));
  }
};

}  // namespace

struct DirectChannels::State {
  Serve serve;
  ChannelDataStore* store = nullptr;
  int wake = -1;
  std::thread thread;

  mutable std::mutex mutex;  // guards what follows
  bool stopping = false;
  // Run on the thread in the order given: channels added and closed, decoded calls.
  std::vector<std::function<void()>> tasks;
  // For each web view, the link of its channel that most recently sent a call.
  std::unordered_map<std::string, std::shared_ptr<Link>> last_caller;
  std::size_t open_count = 0;

  // Channels' thread only.
  std::vector<std::unique_ptr<Open>> open;

  void poke() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake, &one, sizeof one);
  }
  void run();
  void run_tasks();
  void open_channel(int fd, WebviewRef webview);
  void close_webview(const std::string& label);
  void drain(Open& channel);
  void answer(Open& channel, Outgoing item);
  void read_some(Open& channel);
  void take_frames(Open& channel);
  void call(Open& channel, direct::CallFrame frame);
  void flush(Open& channel);
  void close(Open& channel);
};

void DirectChannels::State::run() {
  serving_wake = wake;
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({wake, POLLIN, 0});
    for (const auto& channel : open) {
      short events = 0;
      if (channel->may_take_calls()) events |= POLLIN;
      if (!channel->out.empty()) events |= POLLOUT;
      fds.push_back({channel->fd, events, 0});
    }
    // Calls already read that a bound held back go on without waiting for the socket.
    const bool held = std::any_of(open.begin(), open.end(), [](const auto& channel) {
      return channel->may_take_calls() && channel->reader.has_frame();
    });
    if (::poll(fds.data(), fds.size(), held ? 0 : -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto got = ::read(wake, &count, sizeof count);
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
      }
      run_tasks();
    }
    for (std::size_t i = 0; i < open.size(); ++i) {
      Open& channel = *open[i];
      // Channels added in this turn were not polled yet.
      const short revents = i + 1 < fds.size() ? fds[i + 1].revents : short{0};
      drain(channel);
      if (!channel.closed && (revents & POLLIN)) read_some(channel);
      // The peer hung up and there is nothing more to read, or the socket failed.
      if (!channel.closed && (revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) close(channel);
      if (!channel.closed && channel.may_take_calls()) take_frames(channel);
      if (!channel.closed) flush(channel);
    }
    // What a handler here gave a channel that was already done with this turn.
    while (std::exchange(pushed_here, false)) {
      for (auto& channel : open) {
        if (channel->closed) continue;
        drain(*channel);
        flush(*channel);
      }
    }
    std::erase_if(open, [](const auto& channel) { return channel->closed; });
  }
  for (auto& channel : open) close(*channel);
  open.clear();
}

void DirectChannels::State::open_channel(int fd, WebviewRef webview) {
  auto channel = std::make_unique<Open>();
  channel->fd = fd;
  channel->webview = std::move(webview);
  channel->link = std::make_shared<Link>();
  channel->link->wake = wake;
  open.push_back(std::move(channel));
}

void DirectChannels::State::close_webview(const std::string& label) {
  for (auto& channel : open) {
    if (channel->webview.webview_label == label) close(*channel);
  }
}

void DirectChannels::State::run_tasks() {
  std::vector<std::function<void()>> taken;
  {
    std::lock_guard lock(mutex);
    taken.swap(tasks);
  }
  for (auto& task : taken) task();
}

void DirectChannels::State::drain(Open& channel) {
  {
    // The two lists trade places, so that neither is allocated again for each answer.
    std::lock_guard lock(channel.link->mutex);
    if (channel.link->incoming.empty()) return;
    channel.taking.swap(channel.link->incoming);
  }
  for (auto& item : channel.taking) {
    if (item.kind == FrameKind::Script) {
      channel.queue(FrameKind::Script, 0, 0, 0, std::move(item.answer.body));
    } else if (item.kind == FrameKind::Apply) {
      channel.queue(FrameKind::Apply, 0, 0, 0, std::move(item.answer.body), {item.function});
    } else {
      answer(channel, std::move(item));
    }
  }
  channel.taking.clear();
}

void DirectChannels::State::answer(Open& channel, Outgoing item) {
  --channel.running;
  auto running = channel.running_by_document.find(item.document);
  if (running != channel.running_by_document.end() && --running->second == 0) {
    channel.running_by_document.erase(running);
    // Its document is gone: nothing more is coming for it.
    if (channel.forgotten.erase(item.document) > 0) return;
  }
  if (channel.forgotten.contains(item.document)) return;
  DirectAnswer& answer = item.answer;
  if (answer.body.size() > direct::kMaxFrameBody) {
    if (answer.kind == AnswerKind::Error) {
      answer.body = boost::json::serialize(
          boost::json::string("the answer is too large for the channel to the host"));
    } else {
      auto payload = answer.kind == AnswerKind::Bytes
                         ? ChannelPayload::bytes(std::move(answer.body))
                         : ChannelPayload::json(std::move(answer.body));
      auto id = store->park(std::move(payload),
                            PayloadOwner{channel.webview.webview_label, url_origin(item.origin)});
      if (id) {
        answer = {AnswerKind::Parked, std::move(*id)};
      } else {
        answer = {AnswerKind::Error,
                  boost::json::serialize(boost::json::string(id.error().message))};
      }
    }
  }
  channel.queue(FrameKind::Answer, static_cast<std::uint32_t>(answer.kind), item.id, item.document,
                std::move(answer.body));
}

void DirectChannels::State::read_some(Open& channel) {
  for (int turn = 0; turn < kReadsPerTurn && channel.may_take_calls(); ++turn) {
    const auto space = channel.reader.space();
    if (space.empty()) return close(channel);
    const auto got = ::read(channel.fd, space.data(), space.size());
    if (got == 0) return close(channel);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) close(channel);
      return;
    }
    channel.reader.commit(static_cast<std::size_t>(got));
    take_frames(channel);
    if (channel.closed || static_cast<std::size_t>(got) < space.size()) return;
  }
}

void DirectChannels::State::take_frames(Open& channel) {
  for (;;) {
    // Answers given at once count against the bounds before the next call is taken.
    drain(channel);
    if (channel.closed || !channel.may_take_calls()) return;
    auto frame = channel.reader.next();
    if (!frame) {
      if (channel.reader.broken()) close(channel);
      return;
    }
    switch (static_cast<FrameKind>(frame->header.kind)) {
      case FrameKind::Call: {
        auto call_frame = direct::read_call(std::move(*frame));
        if (!call_frame) return close(channel);
        call(channel, std::move(*call_frame));
        break;
      }
      case FrameKind::Forget:
        if (channel.running_by_document.contains(frame->header.document))
          channel.forgotten.insert(frame->header.document);
        break;
      default:
        return close(channel);
    }
  }
}

void DirectChannels::State::call(Open& channel, direct::CallFrame frame) {
  const std::uint64_t id = frame.id;
  const std::uint64_t document = frame.document;
  const bool too_long = frame.body.size() > kMaxCallBody;
  if (too_long) frame.body = std::string();
  std::string origin = frame.origin;
  auto request = direct_request(std::move(frame));
  if (!request) return close(channel);
  request->body_too_long = too_long;
  ++channel.running;
  ++channel.running_by_document[document];
  {
    std::lock_guard lock(mutex);
    auto& last = last_caller[channel.webview.webview_label];
    if (last != channel.link) last = channel.link;
  }
  auto respond = [link = channel.link, id, document,
                  origin = std::move(origin)](platform::SchemeResponse response) mutable {
    link->push(Outgoing{FrameKind::Answer,
                        id,
                        document,
                        direct_answer(std::move(response)),
                        std::move(origin),
                        {}});
  };
  serve(std::move(*request), channel.webview, std::move(respond));
}

void DirectChannels::State::flush(Open& channel) {
  while (!channel.out.empty()) {
    std::array<iovec, kPiecesPerWrite> pieces;
    std::size_t count = 0;
    for (auto piece = channel.out.begin(); piece != channel.out.end() && count < pieces.size();
         ++piece, ++count) {
      const std::size_t skip = count == 0 ? channel.out_offset : 0;
      pieces[count] = {piece->data() + skip, piece->size() - skip};
    }
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = count;
    // Not SIGPIPE: a web process that is gone is an ordinary end of its channel.
    const auto sent = ::sendmsg(channel.fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) close(channel);
      return;
    }
    auto left = static_cast<std::size_t>(sent);
    channel.out_bytes -= left;
    while (left > 0) {
      const std::size_t rest = channel.out.front().size() - channel.out_offset;
      if (left < rest) {
        channel.out_offset += left;
        break;
      }
      left -= rest;
      channel.out.pop_front();
      channel.out_offset = 0;
    }
  }
}

void DirectChannels::State::close(Open& channel) {
  if (channel.closed) return;
  channel.closed = true;
  close_link(*channel.link);
  ::close(channel.fd);
  channel.out.clear();
  channel.out_bytes = 0;
  std::lock_guard lock(mutex);
  auto last = last_caller.find(channel.webview.webview_label);
  if (last != last_caller.end() && last->second == channel.link) last_caller.erase(last);
  --open_count;
}

DirectChannels::DirectChannels(Serve serve, ChannelDataStore& store)
    : state_(std::make_shared<State>()) {
  state_->serve = std::move(serve);
  state_->store = &store;
  state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state_->thread = std::thread([state = state_.get()] { state->run(); });
}

DirectChannels::~DirectChannels() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->poke();
  state_->thread.join();
  // Sockets of channels never opened are closed with the tasks that hold them. Responders
  // still held answer into closed links, which never touch the eventfd.
  state_->tasks.clear();
  ::close(state_->wake);
}

namespace {

// A socket that is closed unless it was taken.
struct OwnedSocket {
  int fd = -1;
  ~OwnedSocket() {
    if (fd >= 0) ::close(fd);
  }
  int take() { return std::exchange(fd, -1); }
};

}  // namespace

void DirectChannels::add(int socket, WebviewRef webview) {
  set_non_blocking(socket);
  auto owned = std::make_shared<OwnedSocket>();
  owned->fd = socket;
  {
    std::lock_guard lock(state_->mutex);
    ++state_->open_count;
  }
  post([state = state_.get(), owned, webview = std::move(webview)]() mutable {
    state->open_channel(owned->take(), std::move(webview));
  });
}

void DirectChannels::close_webview(const std::string& webview_label) {
  post([state = state_.get(), webview_label] { state->close_webview(webview_label); });
}

bool DirectChannels::to_page(const std::string& webview_label, FrameKind kind, std::string body,
                             std::string function) {
  std::shared_ptr<Link> link;
  {
    std::lock_guard lock(state_->mutex);
    auto found = state_->last_caller.find(webview_label);
    if (found == state_->last_caller.end()) return false;
    link = found->second;
  }
  return link->push(
      Outgoing{kind, 0, 0, {AnswerKind::Json, std::move(body)}, {}, std::move(function)});
}

bool DirectChannels::run_script(const std::string& webview_label, std::string script) {
  return to_page(webview_label, FrameKind::Script, std::move(script), {});
}

bool DirectChannels::apply_function(const std::string& webview_label, std::string function,
                                    std::string arguments_json) {
  return to_page(webview_label, FrameKind::Apply, std::move(arguments_json), std::move(function));
}

void DirectChannels::post(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->poke();
}

std::size_t DirectChannels::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->open_count;
}

}  // namespace zunelo::bridge
