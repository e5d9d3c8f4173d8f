#pragma once
// The host's ends of the direct channels: one socket per web page, over which its web
// process's extension sends calls and the host sends their answers and the scripts it runs in
// the page. One thread serves them all, polling every socket and an eventfd that wakes it for
// answers, which may come from any thread, and for scripts.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/direct_frame.hpp"
#include "bridge/call/invoke.hpp"
#include "bridge/transport/channel_store.hpp"
#include "platform/scheme.hpp"

namespace zunelo::bridge {

// Calls of one channel running at once; its further frames wait in the socket.
inline constexpr std::size_t kMaxRunningCalls = 4096;
// Bytes of answers waiting to be written to one channel past which no more calls are read.
inline constexpr std::size_t kMaxQueuedAnswerBytes = 64 * 1024 * 1024;

class DirectChannels {
 public:
  // Serves one call, as the call endpoint serves a request of the fetch path, on the channels'
  // thread: it must not block. `respond` may be called from any thread, at most once.
  using Serve = std::function<void(platform::SchemeRequest, const WebviewRef&,
                                   platform::SchemeResponder respond)>;

  // Answers too large for a frame are parked in `store`.
  explicit DirectChannels(Serve serve, ChannelDataStore& store = channel_data_store());
  ~DirectChannels();
  DirectChannels(const DirectChannels&) = delete;
  DirectChannels& operator=(const DirectChannels&) = delete;

  // Takes `socket` (one end of a stream socket pair; closed here) as the channel of the page
  // `webview` shows. Any thread.
  void add(int socket, WebviewRef webview);
  // Sends `script` to the page of the web view labelled `webview_label`, over its channel
  // that most recently sent a call. False, and nothing sent, when it has none open.
  bool run_script(const std::string& webview_label, std::string script);
  // The same for a call of the page's global function `function` with the elements of
  // `arguments_json`, a JSON array: as a script calling it with them would, in order with the
  // scripts, without one to compile.
  bool apply_function(const std::string& webview_label, std::string function,
                      std::string arguments_json);
  // The web view is gone: its channels are closed, their calls still running answer into
  // nothing. Any thread.
  void close_webview(const std::string& webview_label);
  // Runs `task` on the channels' thread, where calls are served: the second half of a call
  // whose body was decoded elsewhere. Dropped if the channels end first.
  void post(std::function<void()> task);
  // Channels open now.
  std::size_t size() const;

  struct State;

 private:
  bool to_page(const std::string& webview_label, direct::FrameKind kind, std::string body,
               std::string function);

  std::shared_ptr<State> state_;
};

}  // namespace zunelo::bridge
