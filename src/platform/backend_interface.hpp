#pragma once
// The engine-neutral interface of the platform layer. Everything above it speaks only this
// interface and the plain types of the headers beside it; a backend (here GTK 3 + WebKitGTK,
// loaded at run time) implements Backend and keeps its raw engine handles to itself. All
// Backend calls are made on the main (loop) thread, except where a method says otherwise
// (post(), decode_image(), notify(), close_notification()).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"
#include "platform/instance.hpp"
#include "platform/notify_request.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace zunelo::platform {

class Backend {
 public:
  virtual ~Backend() = default;

  // Name and version of the engine, e.g. "WebKitGTK 2.50.6".
  virtual std::string engine_version() = 0;
  // Runs the loop until quit(); returns the exit code. `ready` runs once the loop runs;
  // `end_requested` each time the session ends or the user interrupts the program (SIGTERM,
  // SIGHUP, SIGINT): the application then closes its windows. Before it returns, the engine is
  // given the time to store what the pages left it (cookies, site storage).
  virtual int run(std::function<void()> ready, std::function<void()> end_requested) = 0;
  virtual void quit(int code) = 0;
  // Any thread: runs `task` on the loop thread, in arrival order; once quit() was called,
  // tasks no longer run.
  virtual void post(std::function<void()> task) = 0;
  // Main thread: runs `task` on the loop thread once `delay` has passed.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;

  // Claims `app_id` on the session bus, once, before run(), for the copy running on
  // `profile`. When it is ours, a later start on the same profile may ask this copy to show
  // its window: `show` then runs on the loop thread and the start is told Shown. Once quit()
  // was called the start is told Declined instead, and before run() returns the id is given
  // up, so that the next copy can claim it. Without a session bus, or when another copy holds
  // the id, nothing can ask this one.
  virtual void claim_instance(const std::string& app_id, const std::string& profile,
                              std::function<void()> show) = 0;
  // Asks the copy holding `app_id` to show its window for `profile`; waits a bounded time for
  // its answer.
  virtual InstanceAnswer ask_running_instance(const std::string& app_id,
                                              const std::string& profile) = 0;

  virtual std::optional<Monitor> primary_monitor() = 0;
  virtual std::vector<Monitor> monitors() = 0;
  // Frame a decorated window gets from the window manager (estimate before mapping).
  virtual FrameExtents frame_extents(WindowId id) = 0;

  virtual Result<WindowId> create_window(const WindowSpec& spec, WindowEvents events) = 0;
  virtual Result<void> create_webview(WindowId window, WebViewSpec spec, WebViewEvents events) = 0;
  virtual void destroy_window(WindowId id) = 0;
  virtual void destroy_webview(WindowId id) = 0;
  // Shows the window, raises it and gives it the focus.
  virtual void present_window(WindowId id) = 0;
  // Runs a script in the top-level document; results are discarded; order is kept.
  virtual void evaluate_script(WindowId id, std::string script) = 0;
  virtual void load_url(WindowId id, const std::string& url) = 0;
  // Shows our own page about `problem` at `url` in place of the document; its button (and,
  // for a failed connection, its automatic retries) load `url` again.
  virtual void show_problem_page(WindowId id, LoadProblem problem, const std::string& url) = 0;

  // Window state for the stock window group.
  virtual Rect inner_rect(WindowId id) = 0;  // physical pixels, client area
  virtual Rect outer_rect(WindowId id) = 0;
  virtual double scale_factor(WindowId id) = 0;
  virtual void move_window(WindowId id, double x, double y) = 0;  // logical pixels, frame origin
  virtual void set_fullscreen(WindowId id, bool on) = 0;
  virtual bool is_focused(WindowId id) = 0;
  virtual bool is_maximized(WindowId id) = 0;
  virtual bool is_minimized(WindowId id) = 0;
  virtual bool is_fullscreen(WindowId id) = 0;
  virtual bool is_visible(WindowId id) = 0;
  virtual void toggle_maximize(WindowId id) = 0;
  virtual void start_dragging(WindowId id) = 0;
  virtual bool dark_theme() = 0;
  virtual std::pair<double, double> cursor_position() = 0;

  // Decodes an encoded image with the platform's image loaders. Any thread.
  virtual Result<DecodedImage> decode_image(std::string_view bytes) = 0;

  // Desktop notification through the session's notification service. Any thread; blocks up
  // to its timeout. Returns the server's id of the notification. Once it is shown, each of the
  // program's windows that does not have the focus asks for the user's attention (the taskbar
  // or window list marks it) until it gets the focus.
  virtual Result<std::uint32_t> notify(const NotifyRequest& request) = 0;
  // Takes a notification notify() showed off the desktop; one already gone is no error. Any
  // thread; blocks up to its timeout.
  virtual void close_notification(std::uint32_t id) = 0;
  // Tells `signals` what the notification service reports from now on, for as long as the
  // program runs. Once, on the loop thread, before or during run().
  virtual void watch_notifications(NotificationSignals signals) = 0;
};

}  // namespace zunelo::platform
