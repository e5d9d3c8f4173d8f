#include "platform/gtk/extension/direct_channel.hpp"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "base/call_limit.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kRequestName = "zunelo-direct";
constexpr const char* kChannelKey = "zunelo-direct-channel";
// Refusals made here, as JSON strings.
constexpr const char* kTooManyCalls = "too many calls are waiting for the host";
constexpr const char* kChannelLost = "the channel to the host was lost";
// Bytes read from the socket in one turn of the loop: a host sending much does not keep the
// page from drawing.
constexpr std::size_t kReadPerTurn = 1024 * 1024;

void call_with(JSCValue* function, JSCValue* value) {
  const GObjectPtr<JSCValue> result(
      jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE));
}

// A string of the engine's, made from `text` without a copy of ours.
GObjectPtr<JSCValue> string_value(JSCContext* context, std::string text) {
  auto* held = new std::string(std::move(text));
  const GBytesPtr bytes(
      g_bytes_new_with_free_func(held->data(), held->size(), delete_as<std::string>, held));
  return GObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(context, bytes.get()));
}

// `text` as a JSON string. The texts made here need no escapes.
std::string json_string(const char* text) {
  return std::string("\"") + text + "\"";
}

std::size_t body_size(const GBytesPtr& body) {
  return body ? g_bytes_get_size(body.get()) : 0;
}

// The page's channel lives as long as the page; functions of its documents may keep it longer,
// and then find it closed.
void page_data_gone(gpointer data) {
  std::unique_ptr<std::shared_ptr<DirectChannel>> held(
      static_cast<std::shared_ptr<DirectChannel>*>(data));
  (*held)->page_gone();
}

}  // namespace

void CallPromise::resolve_with(JSCValue* value) const {
  call_with(resolve.get(), value);
}

void CallPromise::reject_with(JSCValue* value) const {
  call_with(reject.get(), value);
}

void CallPromise::not_sent() const {
  const GObjectPtr<JSCValue> zero(jsc_value_new_number(context(), 0));
  reject_with(zero.get());
}

void CallPromise::by_endpoint() const {
  const GObjectPtr<JSCValue> one(jsc_value_new_number(context(), 1));
  reject_with(one.get());
}

void CallPromise::refuse(const char* text) const {
  reject_with(string_value(context(), json_string(text)).get());
}

std::shared_ptr<DirectChannel> DirectChannel::of(WebKitWebPage* page) {
  if (auto* held = static_cast<std::shared_ptr<DirectChannel>*>(
          g_object_get_data(G_OBJECT(page), kChannelKey)))
    return *held;
  std::shared_ptr<DirectChannel> channel(new DirectChannel(page));
  g_object_set_data_full(G_OBJECT(page), kChannelKey, new std::shared_ptr<DirectChannel>(channel),
                         page_data_gone);
  channel->ask();
  return channel;
}

DirectChannel::~DirectChannel() {
  close_socket();
}

void DirectChannel::ask() {
  // The reply may come after the page is gone: it holds the channel weakly.
  webkit_web_page_send_message_to_view(page_, webkit_user_message_new(kRequestName, nullptr),
                                       nullptr, on_reply,
                                       new std::weak_ptr<DirectChannel>(weak_from_this()));
}

void DirectChannel::on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<std::weak_ptr<DirectChannel>> weak(
      static_cast<std::weak_ptr<DirectChannel>*>(data));
  GErrorPtr error;
  const GObjectPtr<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, out(error)));
  const auto self = weak->lock();
  if (!self || self->state_ != State::Asking) return;
  // A host without the channel replies with no descriptor, an older one not at all.
  GUnixFDList* fds = reply ? webkit_user_message_get_fd_list(reply.get()) : nullptr;
  const int socket =
      fds && g_unix_fd_list_get_length(fds) == 1 ? g_unix_fd_list_get(fds, 0, nullptr) : -1;
  if (socket < 0) {
    self->refused();
  } else {
    self->opened(socket);
  }
}

void DirectChannel::opened(int socket) {
  if (!g_unix_set_fd_nonblocking(socket, TRUE, nullptr)) {
    close(socket);
    refused();
    return;
  }
  socket_ = socket;
  state_ = State::Open;
  read_watch_ = g_unix_fd_add(socket_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                              on_readable, this);
  // The calls made while the host was asked.
  if (!flush()) {
    lost();
  } else if (!out_.empty()) {
    write_watch_ = g_unix_fd_add(socket_, G_IO_OUT, on_writable, this);
  }
}

void DirectChannel::refused() {
  state_ = State::Closed;
  out_.clear();
  for (const auto& call : waiting_.take_all()) call.promise.not_sent();
}

void DirectChannel::close_socket() {
  if (read_watch_) g_source_remove(read_watch_);
  if (write_watch_) g_source_remove(write_watch_);
  read_watch_ = write_watch_ = 0;
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  reader_ = direct::FrameReader();
  out_.clear();
}

void DirectChannel::lost() {
  if (state_ != State::Open) return;
  state_ = State::Closed;
  close_socket();
  // A call written whole may have run; one that was not never reached the host.
  for (const auto& call : waiting_.take_all()) {
    if (call.sent) {
      call.promise.refuse(kChannelLost);
    } else {
      call.promise.not_sent();
    }
  }
}

void DirectChannel::page_gone() {
  page_ = nullptr;
  main_frame_.reset();
  state_ = State::Closed;
  close_socket();
  // The page's documents are gone with it: nothing is settled.
  waiting_.take_all();
}

void DirectChannel::call(std::uint64_t document, std::string_view command, std::string_view origin,
                         std::string_view head, GBytesPtr body, CallPromise promise) {
  const std::size_t fields =
      3 * sizeof(std::uint32_t) + command.size() + origin.size() + head.size();
  if (state_ == State::Closed) {
    promise.not_sent();
    return;
  }
  if (fields > direct::kMaxFrameFields || body_size(body) > kMaxCallBody) {
    promise.by_endpoint();
    return;
  }
  if (waiting_.size() >= direct::kMaxWaitingCalls) {
    promise.refuse(kTooManyCalls);
    return;
  }
  const std::uint64_t id = *waiting_.add(document, std::move(promise));
  send(Outgoing{id,
                direct::frame_head(direct::FrameKind::Call, 0, id, document,
                                   {command, origin, head}, body_size(body)),
                std::move(body)});
}

void DirectChannel::forget(std::uint64_t document) {
  waiting_.forget(document);
  if (state_ == State::Closed) return;
  // Written on the loop's next turn: a frame may be going away now, and a channel lost here
  // would settle calls in the middle of that.
  out_.push_back(
      Outgoing{0, direct::frame_head(direct::FrameKind::Forget, 0, 0, document, {}, 0), nullptr});
  if (state_ == State::Open && !write_watch_)
    write_watch_ = g_unix_fd_add(socket_, G_IO_OUT, on_writable, this);
}

void DirectChannel::send(Outgoing frame) {
  out_.push_back(std::move(frame));
  if (state_ != State::Open || write_watch_) return;
  if (!flush()) {
    lost();
  } else if (!out_.empty()) {
    write_watch_ = g_unix_fd_add(socket_, G_IO_OUT, on_writable, this);
  }
}

bool DirectChannel::flush() {
  while (!out_.empty()) {
    Outgoing& frame = out_.front();
    const std::size_t head = frame.head.size();
    const std::size_t size = head + body_size(frame.body);
    gsize body_bytes = 0;
    const auto* body =
        frame.body ? static_cast<const char*>(g_bytes_get_data(frame.body.get(), &body_bytes))
                   : nullptr;
    iovec pieces[2];
    int count = 0;
    if (frame.written < head) {
      pieces[count++] = {frame.head.data() + frame.written, head - frame.written};
      if (body_bytes) pieces[count++] = {const_cast<char*>(body), body_bytes};
    } else {
      pieces[count++] = {const_cast<char*>(body) + (frame.written - head), size - frame.written};
    }
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    const ssize_t sent = sendmsg(socket_, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    frame.written += static_cast<std::size_t>(sent);
    if (frame.written < size) continue;
    if (frame.call) waiting_.mark_sent(frame.call);
    out_.pop_front();
  }
  return true;
}

gboolean DirectChannel::on_writable(gint, GIOCondition, gpointer data) {
  const auto self = static_cast<DirectChannel*>(data)->shared_from_this();
  if (self->flush() && !self->out_.empty()) return G_SOURCE_CONTINUE;
  // This source ends by returning.
  self->write_watch_ = 0;
  if (!self->out_.empty()) self->lost();
  return G_SOURCE_REMOVE;
}

gboolean DirectChannel::on_readable(gint, GIOCondition, gpointer data) {
  const auto self = static_cast<DirectChannel*>(data)->shared_from_this();
  if (self->read()) return G_SOURCE_CONTINUE;
  // This source ends by returning (or already went, when settling a call lost the channel).
  self->read_watch_ = 0;
  self->lost();
  return G_SOURCE_REMOVE;
}

bool DirectChannel::read() {
  std::size_t taken = 0;
  while (taken < kReadPerTurn) {
    const std::span<char> space = reader_.space();
    const ssize_t got = recv(socket_, space.data(), space.size(), 0);
    if (got == 0) return false;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    taken += static_cast<std::size_t>(got);
    reader_.commit(static_cast<std::size_t>(got));
    while (auto frame = reader_.next()) {
      if (!take(direct::read_host_frame(std::move(*frame)))) return false;
      // Settling a call runs the page's reactions, which may have lost the channel.
      if (state_ != State::Open) return false;
    }
    if (reader_.broken()) return false;
    // A read that did not fill the space took what there was: the loop says when more comes,
    // without a read that finds nothing.
    if (static_cast<std::size_t>(got) < space.size()) return true;
  }
  return true;
}

bool DirectChannel::take(direct::HostFrame frame) {
  if (auto* settle = std::get_if<direct::Settle>(&frame)) {
    this->settle(std::move(*settle));
  } else if (auto* script = std::get_if<direct::RunScript>(&frame)) {
    run_script(script->source);
  } else if (auto* apply = std::get_if<direct::ApplyFunction>(&frame)) {
    apply_function(apply->function, apply->arguments);
  } else {
    return false;
  }
  return true;
}

void DirectChannel::settle(direct::Settle settle) {
  auto call = waiting_.take(settle.id);
  if (!call) return;
  const CallPromise& promise = call->promise;
  JSCContext* context = promise.context();
  using Way = direct::Settle::Way;
  switch (settle.way) {
    case Way::ResolveJson:
      promise.resolve_with(string_value(context, std::move(settle.body)).get());
      break;
    case Way::RejectJson:
      promise.reject_with(string_value(context, std::move(settle.body)).get());
      break;
    case Way::ResolveBytes: {
      // A copy: an ArrayBuffer over memory of ours would need the engine's memory cage off.
      const GObjectPtr<JSCValue> bytes(
          jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, settle.body.size()));
      if (!settle.body.empty()) {
        std::memcpy(jsc_value_typed_array_get_data(bytes.get(), nullptr), settle.body.data(),
                    settle.body.size());
      }
      promise.resolve_with(bytes.get());
      break;
    }
    case Way::ResolveParked: {
      // An array, which no other answer is: the page fetches the payload by the id in it.
      const GObjectPtr<JSCValue> parked(
          jsc_value_new_array(context, G_TYPE_STRING, settle.body.c_str(), G_TYPE_NONE));
      promise.resolve_with(parked.get());
      break;
    }
    case Way::Forget:
      break;
  }
}

GObjectPtr<JSCContext> DirectChannel::main_context() const {
  return main_frame_ ? GObjectPtr<JSCContext>(webkit_frame_get_js_context(main_frame_.get()))
                     : GObjectPtr<JSCContext>();
}

void DirectChannel::run_script(const std::string& source) {
  const auto context = main_context();
  if (!context) return;
  const GObjectPtr<JSCValue> result(
      jsc_context_evaluate(context.get(), source.data(), static_cast<gssize>(source.size())));
  jsc_context_clear_exception(context.get());
}

// As a script `name(...arguments)` would: the global's function of that name, looked up now,
// called with the array's elements. Nothing when there is no such function or the arguments
// are not a JSON array.
void DirectChannel::apply_function(const std::string& name, const std::string& arguments) {
  const auto context = main_context();
  if (!context) return;
  const GObjectPtr<JSCValue> function(jsc_context_get_value(context.get(), name.c_str()));
  const GObjectPtr<JSCValue> list(jsc_value_new_from_json(context.get(), arguments.c_str()));
  if (function && jsc_value_is_function(function.get()) && list && jsc_value_is_array(list.get())) {
    const GObjectPtr<JSCValue> length(jsc_value_object_get_property(list.get(), "length"));
    const auto count = static_cast<guint>(jsc_value_to_int32(length.get()));
    std::vector<GObjectPtr<JSCValue>> held;
    std::vector<JSCValue*> values;
    held.reserve(count);
    values.reserve(count);
    for (guint i = 0; i < count; ++i) {
      held.emplace_back(jsc_value_object_get_property_at_index(list.get(), i));
      values.push_back(held.back().get());
    }
    const GObjectPtr<JSCValue> result(
        jsc_value_function_callv(function.get(), count, values.data()));
  }
  jsc_context_clear_exception(context.get());
}

}  // namespace zunelo::platform::gtk
