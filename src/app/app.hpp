#pragma once
// The application manager: owns the configuration, the service list, the event bus and the
// windows for the life of the process.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "app/download_notice.hpp"
#include "app/service.hpp"
#include "base/retry.hpp"
#include "platform/backend_interface.hpp"
#include "platform/scheme.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace zunelo::bridge {
struct EventBus;
}  // namespace zunelo::bridge

namespace zunelo::app {

// What the page bridge and the events plug into each web view. Empty members do nothing.
struct WebviewHooks {
  // Scripts run at every document start before all others, the message channel's included.
  // The program has none: the test shell puts stand-ins for the engine's own functions here.
  std::vector<std::string> first_scripts;
  // Scripts run at every document start after the message-channel script, in order.
  std::function<std::vector<std::string>(const WindowEntry& entry)> page_scripts;
  // Custom schemes served for the web view, given its entry.
  std::function<std::vector<platform::CustomScheme>(const WindowEntry&)> schemes;
  // A page posted a message through the message channel.
  // `reply` runs a script in the posting document; any thread.
  std::function<void(const std::string& label, std::string frame_url, std::string text,
                     std::function<void(std::string script)> reply)>
      message;
  // The web view's document is gone: a new one committed, its web process died, or the window
  // was destroyed. What it registered goes with it.
  std::function<void(const std::string& label)> document_gone;
  // True when a page listener holds the window's close back (it is then told instead).
  std::function<bool(const std::string& label)> close_requested;
  // The window was brought to the front for a later start.
  std::function<void(const std::string& label)> brought_to_front;
  // Window events for listening pages, made for each window by label.
  std::function<platform::WindowEvents(const std::string& label)> window_events;
  // A window and its web view were created.
  std::function<void(const std::string& label)> created;
  std::function<void(const std::string& label, const platform::DragEvent&)> drag;
  // The web view started (finished false) or finished loading a document.
  std::function<void(const std::string& label, bool finished)> load;
  // The window and its web view are gone.
  std::function<void(const std::string& label)> gone;
  // A web process showing the web view has a direct channel: `socket` is the host's end, owned
  // by the hook from then on (main thread). Unset, web processes are refused a channel.
  std::function<void(const std::string& label, int socket)> direct_channel;
};

class App {
 public:
  App(Context context, ServiceList& services, platform::Backend* backend);

  const Context& context() const { return context_; }
  const Config& config() const { return context_.config; }
  ServiceList& services() { return services_; }
  // The bus the stock event group delivers through, for host code that emits events of its
  // own; null until the stock groups are registered.
  const std::shared_ptr<bridge::EventBus>& event_bus() const { return event_bus_; }
  void set_event_bus(std::shared_ptr<bridge::EventBus> bus) { event_bus_ = std::move(bus); }
  // Null when the engine could not be loaded.
  platform::Backend* backend() { return backend_; }
  WebviewHooks& hooks() { return hooks_; }

  // Main thread only.
  Result<void> create_window(const WindowEntry& entry);
  std::optional<platform::WindowId> window_id(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  const WindowEntry* window_entry(std::string_view label) const;
  // The URL of the top-level document the label's web view last committed; empty before the
  // first, or once the window is gone.
  std::string document_url(std::string_view label) const;
  void destroy_window(std::string_view label);
  // The session ends: every window closes without asking its pages, and the loop ends with 0.
  void close_all();
  // A later start asked for this copy: the first configured window still open comes forward,
  // and stays (a close a page has not answered yet is withdrawn). Main thread only.
  void bring_to_front();

  // Any thread: runs a script in the label's top-level document, in the order queued.
  // `queued`, when given, is told on the main thread whether the script was handed to the
  // window's web view (false: the window was gone and the script dropped).
  void eval(std::string label, std::string script, std::function<void(bool queued)> queued = {});
  // Where eval() offers a script before the engine, from any thread: true when it took it
  // (the web view's direct channel, the quicker way to its page). Set before the first window.
  using ScriptRoute = std::function<bool(const std::string& label, const std::string& script)>;
  void set_script_route(ScriptRoute route) { script_route_ = std::move(route); }
  // Web processes of later windows run in the engine's sandbox (off unless asked).
  void set_sandboxed(bool on) { sandboxed_ = on; }
  // Any thread: runs `task` on the main thread.
  void post(std::function<void()> task);

 private:
  // The steps of create_window(), in the order they run.
  Result<void> check_may_create(const WindowEntry& entry);
  platform::WindowEvents window_events(const WindowEntry& entry,
                                       const std::optional<platform::Monitor>& monitor);
  std::function<void(int x, int y)> recentre_once_framed(const WindowEntry& entry,
                                                         const platform::Monitor& monitor,
                                                         std::function<void(int x, int y)> moved);
  // The scripts and schemes the bridge gives the web view.
  void add_page_parts(platform::WebViewSpec& view, const WindowEntry& entry);
  platform::WebViewEvents webview_events(const std::string& label);
  // A window whose making failed after the backend made it: gone again, and its label free.
  void undo_window(const std::string& label);

  void on_destroyed(const std::string& label);
  void on_web_process_terminated(const std::string& label);
  void on_download(const platform::DownloadOutcome& outcome);

  Context context_;
  ServiceList& services_;
  platform::Backend* backend_;
  std::shared_ptr<bridge::EventBus> event_bus_;
  ScriptRoute script_route_;
  bool sandboxed_ = false;
  WebviewHooks hooks_;
  struct Window {
    WindowEntry entry;
    platform::WindowId id = 0;
    CrashHistory crashes;  // of its web process
    std::string document_url;
  };
  std::map<std::string, Window, std::less<>> windows_;
  DownloadNotices download_notices_;
};

}  // namespace zunelo::app
