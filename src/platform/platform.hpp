#pragma once
// The engine-neutral platform layer. Everything above it speaks only these plain types; a
// backend (here GTK 3 + WebKitGTK, loaded at run time) implements Backend and keeps its raw
// engine handles to itself. All Backend calls are made on the main (loop) thread, except post().

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace zunelo::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  std::string name;
  Rect area;       // physical pixels
  Rect work_area;  // physical pixels, without panels
  double scale_factor = 1.0;
};

// Size of the window frame around the client area, physical pixels.
struct FrameExtents {
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowSpec {
  std::string label;
  std::string title;
  double width = 800, height = 600;  // inner size, logical pixels
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<std::pair<double, double>> position;  // outer, logical pixels
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focus = true, fullscreen = false, maximized = false;
  bool always_on_top = false, skip_taskbar = false;
  std::string window_class;  // WM class, matches the desktop entry
  std::span<const std::uint8_t> icon_rgba;
  std::uint32_t icon_width = 0, icon_height = 0;
};

struct WindowEvents {
  // The user asked to close. Return true to let the window be destroyed now.
  std::function<bool()> close_requested;
  std::function<void()> destroyed;
  std::function<void(int width, int height)> resized;  // physical pixels
  std::function<void(int x, int y)> moved;
  std::function<void(bool focused)> focus_changed;
  std::function<void(double scale, int width, int height)> scale_changed;
  std::function<void(bool dark)> theme_changed;
};

struct SchemeRequest {
  std::string method;
  std::string url;
  Headers headers;
  std::string body;  // raw bytes, at most the scheme's body limit
  // The body went on past the scheme's body limit: it was not read to the end and `body` is
  // empty.
  bool body_too_long = false;
  // Reading the body failed part way: `body` holds what came before.
  bool body_unreadable = false;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::string body;  // raw bytes
};

// Answers one custom-scheme request. May be called from any thread, at most once; the
// backend carries the answer to the main thread. A responder dropped unanswered ends the
// request as failed, so that the engine lets go of it.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A custom scheme served for a web view. The backend reads each request's body without
// stalling the loop, at most `body_limit` bytes of it (0: the body is never read), and hands
// the requests of the scheme to `handler` on the main thread in the order they came.
struct CustomScheme {
  std::string name;
  SchemeHandler handler;
  std::size_t body_limit = 0;
  // Looks at a request before its body is read (method, URL and headers; `body` is empty), on
  // the main thread: an answer given here ends the request at once, its body never read and
  // `handler` never called. Unset, every request goes to the handler.
  std::function<std::optional<SchemeResponse>(const SchemeRequest& head)> screen;
};

enum class DragKind { Enter, Over, Drop, Leave };
struct DragEvent {
  DragKind kind = DragKind::Enter;
  std::vector<std::string> paths;  // raw bytes of each path, as the system gave them
  double x = 0, y = 0;
};

struct WebViewSpec {
  std::string label;
  std::string url;
  std::string data_dir;
  std::vector<std::string> user_scripts;  // run at document start, all frames, in order
  std::vector<CustomScheme> schemes;
  std::string language;                  // BCP 47, may be empty
  std::optional<std::string> proxy_url;  // "http://host:port" or "socks5://host:port"
  bool autoplay_without_gesture = true;
  std::optional<std::string> user_agent;
  bool javascript = true;
  bool zoom_hotkeys = false;
  bool incognito = false;
  bool drag_drop = true;
  bool focus = true;
  // Colour scheme pages are asked for: dark or light as the window's theme says, or, when
  // unset, the desktop's, following it as it changes.
  std::optional<bool> dark;
  // BCP 47 tags of the languages text fields are spell-checked in; a language the engine has
  // no dictionary for is left out. Empty: no spell checking.
  std::vector<std::string> spelling_languages;
};

// Why the window shows our own page instead of the one it was asked to load.
enum class LoadProblem {
  Unreachable,   // no connection: name resolution, refused or dropped connection, timeout
  Untrusted,     // the site's certificate is not trusted; never bypassed
  Unresponsive,  // the page's process crashed again and again
};

// A download the page started, once it is over.
struct DownloadOutcome {
  bool finished = false;  // false: it failed
  std::string file_name;  // as saved (or as it would have been saved)
  std::string folder;     // where it was saved
};

// Stages of a main-frame load. Committed: the new document has replaced the old one (the
// engine reports nothing for same-document navigations).
enum class LoadEvent { Started, Committed, Finished };

struct WebViewEvents {
  // (URL of the posting frame as the engine knows it, message text)
  // `reply` runs a script in the document that posted the message, in the order of calls, and
  // does nothing once that document is gone; an empty script runs nothing and only lets the
  // engine side forget the message. Main thread only.
  std::function<void(std::string frame_url, std::string message,
                     std::function<void(std::string script)> reply)>
      message;
  // Top-level navigation about to start: return false to cancel.
  std::function<bool(const std::string& url)> navigation;
  std::function<void(bool focused)> focus_changed;
  std::function<void(const DragEvent&)> drag;
  std::function<void(LoadEvent event, const std::string& url)> load;
  std::function<void()> web_process_terminated;
  std::function<void(const DownloadOutcome&)> download;
};

using WindowId = std::uint64_t;

// What the copy of the program holding the application id answered a later start that asked
// it to show its window.
enum class InstanceAnswer {
  Shown,        // its window is in front (or, while it starts, will be)
  Declined,     // it is ending, or runs on another profile
  Unreachable,  // nothing answered: no session bus, no holder, or no answer in time
};

// An error dialog: its title, and its text with an optional link inside (shown when the
// browser engine cannot be loaded, or the profile is in use).
struct ErrorDialog {
  std::string title;
  std::string text_before_link;
  std::string link;
  std::string text_after_link;
};

// An encoded picture (PNG, JPEG, ICO, ...) decoded to 8-bit RGBA, rows top to bottom.
struct DecodedImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

struct NotifyRequest {
  std::string app_name;  // how the desktop names the sender
  std::string app_icon;  // the sender's icon: a name from the desktop's icon theme, or empty
  std::string summary;
  std::string body;
  std::string desktop_entry;
  enum class Sound { Default, Silent, Named } sound = Sound::Silent;
  std::string sound_name;
};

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

  // Desktop notification through the session's notification service. Any thread; blocks.
  // Once it is shown, each of the program's windows that does not have the focus asks for the
  // user's attention (the taskbar or window list marks it) until it gets the focus.
  virtual Result<void> notify(const NotifyRequest& request) = 0;
};

// Loads the engine backend module. Fails when the engine (or the module) cannot be loaded;
// the error says why: the module missing from every folder looked in, or the dynamic loader's
// own reason (the engine's library missing, for one).
Result<std::unique_ptr<Backend>> load_backend();

// Shows an error dialog (without the engine itself), modal, until dismissed. Returns false when
// not even the dialog could be shown.
bool show_error_dialog(const ErrorDialog& dialog);

}  // namespace zunelo::platform

// Entry points the backend modules export.
extern "C" {
zunelo::platform::Backend* zunelo_backend_create(const char* module_dir);
int zunelo_show_error_dialog(const zunelo::platform::ErrorDialog* dialog);
}
