#pragma once
// The direct channel of one web page: a socket of our own to the host, asked for when the page
// is made. Calls go out on it as frames and each answer settles the promise of its call; the
// host also sends scripts to run in the page's main frame. Web process main thread only.
//
// Until the host replies, calls wait here and go out once it has handed over the socket. A
// host that says no, a channel lost, or a call too big for it: the call is rejected with the
// number 0, "not sent", and the page sends it by another path. A call that was written whole
// may have run, so it is never sent again: when the channel is lost under it, it is refused.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "base/direct_answer.hpp"
#include "base/direct_frame.hpp"
#include "base/direct_waiting.hpp"
#include "platform/gtk/glib_owner.hpp"

namespace zunelo::platform::gtk {

// What settles one call: the functions its promise was made with. Dropped unused, the promise
// never settles.
struct CallPromise {
  GObjectPtr<JSCValue> resolve;
  GObjectPtr<JSCValue> reject;

  JSCContext* context() const { return jsc_value_get_context(resolve.get()); }
  void resolve_with(JSCValue* value) const;
  void reject_with(JSCValue* value) const;
  // The call never reached the host: the page sends it, and every later call of the
  // document, by another path.
  void not_sent() const;
  // This call cannot go over the channel (longer than a frame or a call may be, text the
  // engine cannot carry whole): the page sends it alone by the endpoint, which answers it as
  // it answers any call, and keeps to the channel.
  void by_endpoint() const;
  // A refusal, as the host's own are: `text` made a JSON string.
  void refuse(const char* text) const;
};

class DirectChannel : public std::enable_shared_from_this<DirectChannel> {
 public:
  // The page's channel, made and asked for on its first use.
  static std::shared_ptr<DirectChannel> of(WebKitWebPage* page);
  ~DirectChannel();
  DirectChannel(const DirectChannel&) = delete;
  DirectChannel& operator=(const DirectChannel&) = delete;

  // Sends a call of `document`, or settles it at once when it cannot go.
  void call(std::uint64_t document, std::string_view command, std::string_view origin,
            std::string_view head, GBytesPtr body, CallPromise promise);
  // The document is gone: answers to its calls are not wanted.
  void forget(std::uint64_t document);
  // The page's main frame, where the host's scripts run.
  void set_main_frame(WebKitFrame* frame) { main_frame_ = take_ref(frame); }
  // The page is gone, and its documents with it: their calls are dropped unsettled.
  void page_gone();

 private:
  enum class State { Asking, Open, Closed };
  struct Outgoing {
    std::uint64_t call = 0;  // the call it carries; 0 for a Forget
    std::string head;
    GBytesPtr body;
    std::size_t written = 0;
  };

  explicit DirectChannel(WebKitWebPage* page) : page_(page) {}
  static void on_reply(GObject* page, GAsyncResult* result, gpointer channel);
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer channel);
  static gboolean on_writable(gint fd, GIOCondition condition, gpointer channel);

  void ask();
  void opened(int socket);
  void refused();
  // The host is gone or broke the protocol: the socket is closed for good.
  void lost();
  void send(Outgoing frame);
  // Writes what the socket takes; false when it failed.
  bool flush();
  // Reads what the socket has; false when the channel is to close.
  bool read();
  // False when the frame breaks the protocol.
  bool take(direct::HostFrame frame);
  void settle(direct::Settle settle);
  void run_script(const std::string& source);
  void apply_function(const std::string& name, const std::string& arguments);
  // The script context of the page's main frame, if it has one.
  GObjectPtr<JSCContext> main_context() const;
  void close_socket();

  WebKitWebPage* page_;  // null once the page is gone
  GObjectPtr<WebKitFrame> main_frame_;
  State state_ = State::Asking;
  int socket_ = -1;
  guint read_watch_ = 0;
  guint write_watch_ = 0;
  direct::FrameReader reader_;
  std::deque<Outgoing> out_;
  direct::WaitingCalls<CallPromise> waiting_;
};

}  // namespace zunelo::platform::gtk
