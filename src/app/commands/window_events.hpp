#pragma once
// The window events pages can listen to ("zunelo://resize", ...) and the close protocol.

#include <boost/json/value.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "app/service.hpp"
#include "base/result.hpp"
#include "bridge/events/event_bus.hpp"
#include "platform/platform.hpp"

namespace zunelo::app {

class App;

// Closes the host held back and asked pages about: window label -> the web views whose pages
// hold it. A page's answer "let it close" is taken only from those, and only while the
// document that was asked is still there.
class PendingCloses {
 public:
  void asked(const std::string& window, std::set<std::string> webviews);
  // True when `webview` was asked about `window`; the close is then no longer pending.
  bool take(const std::string& window, const std::string& webview);
  // The web view's document is gone: it can no longer answer.
  void forget_webview(const std::string& webview);
  void forget_window(const std::string& window);

 private:
  std::mutex mutex_;
  std::map<std::string, std::set<std::string>> pending_;
};

// Fills the app's window-event, close and drag hooks with emissions on `bus`.
void install_window_events(App& app, std::shared_ptr<bridge::EventBus> bus,
                           std::shared_ptr<PendingCloses> closes);

// The web views whose pages hold the window's close back: those with a listener of its close
// request whose target is the window itself.
std::set<std::string> close_holders(const bridge::ListenerTable& listeners,
                                    const std::string& window_label);

// The group of names::kCloseAllowCommand, which the capability table does not govern: a page
// asked about a pending close lets the window close; any other call is refused as the table
// refuses what it does not grant.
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
