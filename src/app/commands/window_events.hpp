#pragma once
// The window events pages can listen to ("zunelo://resize", ...) and the close protocol.

#include <boost/json/value.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/service.hpp"
#include "base/result.hpp"
#include "bridge/events/event_bus.hpp"
#include "platform/webview.hpp"

namespace zunelo::app {

class App;

// Closes the host held back and asked pages about: per window, the one-time token of the
// request and the web views whose top-level documents were asked. A page's answer "let it
// close" is taken only with that token, which went to those documents alone, and only while
// the document that was asked is still there. A later request replaces the earlier one.
class PendingCloses {
 public:
  void asked(const std::string& window, std::string token, std::set<std::string> webviews);
  // The window whose pending close `webview` was asked about with `token`; the close is then
  // agreed, no longer pending.
  std::optional<std::string> take(const std::string& webview, std::string_view token);
  // True once for an agreed close that nothing withdrew since: the window may go now.
  bool confirm(const std::string& window);
  // The web view's document is gone: it can no longer answer.
  void forget_webview(const std::string& webview);
  // The window is gone, or the user asked for it again: what was asked or agreed is off.
  void forget_window(const std::string& window);

 private:
  struct Asked {
    std::string token;
    std::set<std::string> webviews;
  };
  std::mutex mutex_;
  std::map<std::string, Asked> pending_;
  std::set<std::string> agreed_;
};

// Fills the app's window-event, close and drag hooks with emissions on `bus`.
void install_window_events(App& app, std::shared_ptr<bridge::EventBus> bus,
                           std::shared_ptr<PendingCloses> closes);

// Per web view, the listeners that hold the window's close back: listeners of its close request
// whose target is the window itself, registered by a document the host can ask (of the
// origin of the web view's top-level document).
std::map<std::string, std::vector<std::uint32_t>> close_holders(
    const bridge::ListenerTable& listeners, const std::string& window_label);

// The group of names::kCloseAllowCommand, which the capability table does not govern: a page
// asked about a pending close lets the window close, with the request's token; any other call
// is refused as the table refuses what it does not grant.
Service close_answer_group(App& app, std::shared_ptr<PendingCloses> closes);

namespace detail {

// "drag-enter" etc. with its payload; fails when a path is not UTF-8.
struct DragEmission {
  std::string suffix;
  boost::json::value payload;
};
Result<DragEmission> drag_emission(const platform::DragEvent& event);

}  // namespace detail
}  // namespace zunelo::app
