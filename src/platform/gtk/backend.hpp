#pragma once
// GTK 3 + WebKitGTK 4.1 implementation of the platform layer. Private to this module.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/download_gate.hpp"
#include "base/window_fit.hpp"
#include "platform/backend_interface.hpp"
#include "platform/geometry.hpp"
#include "platform/gtk/connect.hpp"
#include "platform/gtk/glib_owner.hpp"
#include "platform/image.hpp"
#include "platform/instance.hpp"
#include "platform/notify_request.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace zunelo::platform::gtk {

class GtkBackend;

// The find bar over the page: a GtkSearchBar with its entry and the number of matches.
struct FindBar {
  GtkWidget* bar = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* count = nullptr;
};

// Our own page in place of a main-frame load that failed, and its retries.
struct ProblemState {
  std::optional<LoadProblem> showing;  // the problem our page reports, while it is up
  std::string url;                     // the address that failed; retries load it
  bool page_requested = false;         // our page was asked for and has not started loading
  bool page_loading = false;           // the load under way (or done) is our page's
  unsigned attempt = 0;                // automatic retries since the last successful load
  guint timer = 0;                     // the next automatic retry
};

// A download the page started on its own, held until the user answers.
struct HeldDownload {
  WebKitDownload* download = nullptr;  // a reference, while the engine keeps it waiting
  bool asked = false;                  // the engine asked where to save it: `name` is known
  std::string name;                    // the name the engine suggested
  std::string uri;                     // once parked: fetched again if the user allows it
};

// Downloads the page started on its own, held until the user answers the bar over the page.
struct DownloadAsk {
  DownloadGate gate;
  std::vector<HeldDownload> held;
  GtkWidget* bar = nullptr;  // built when first needed
  guint arm_timer = 0;       // the bar's buttons take clicks once it has run
};

struct WebViewRecord {
  GtkBackend* backend = nullptr;
  WindowId window = 0;
  WebKitWebView* view = nullptr;         // null once destroyed
  GObjectPtr<WebKitWebContext> context;  // its own: one context per web view
  WebViewSpec spec;
  WebViewEvents events;
  // A file drag from outside that we took over from the engine.
  struct Drag {
    bool active = false;    // entered and not yet left or dropped
    bool dropping = false;  // drop asked for the data
    bool leave_pending = false;
  } drag;
  GtkWidget* frame = nullptr;  // holds the view and, over it, the find bar once opened
  FindBar find;
  GObjectPtr<GtkPrintSettings> print_settings;  // the last print's choices, offered next time
  ProblemState problem;
  std::set<std::string> downloads;  // destinations chosen and not yet finished
  DownloadAsk ask;
  bool spelling_on = false;  // a page has focused a text field
};

// What a window was last fitted to: its monitor, the monitor's work area and the frame around
// the window's inner size (logical pixels).
struct FitBasis {
  GdkMonitor* monitor = nullptr;
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;
  int frame_width = 0, frame_height = 0;
  bool operator==(const FitBasis&) const = default;
};

struct WindowRecord {
  GtkBackend* backend = nullptr;
  WindowId id = 0;
  GtkWindow* window = nullptr;  // null once destroyed
  WindowEvents events;
  std::unique_ptr<WebViewRecord> webview;
  int last_x = INT32_MIN, last_y = INT32_MIN, last_width = -1, last_height = -1;
  bool fullscreen = false;
  bool maximizable = true;
  bool maximize_requested = false;  // by us (the window settings, a command), not the desktop
  std::optional<std::pair<int, int>> content_minimum;  // held by the content, not by hints
  // What the window asked for, and what fit_to_monitor made of it on its monitor.
  Extent wanted_size;  // inner, logical pixels
  WindowLimits wanted_limits;
  bool gtk_title_bar = false;  // GTK draws the title bar: sizes exclude it, the content holds
                               // the minimum
  std::optional<FitBasis> fitted_for;
  std::optional<WindowLimits> applied_limits;
  Extent first_size;                                // the size it was first shown at
  std::optional<std::pair<int, int>> normal_size;   // last size while neither maximized nor
                                                    // full screen
  std::optional<std::pair<int, int>> restore_size;  // to go back to once a maximize is undone
  bool restore_pending = false;                     // at the next configure
};

// What the notification service is heard through: its signals and the watch of its name, on
// the loop thread, for as long as the backend lives.
struct NotificationWatch {
  NotificationSignals signals;
  GObjectPtr<GCancellable> cancel;  // the bus asked for and not yet had
  GObjectPtr<GDBusConnection> bus;
  guint activated = 0, closed = 0;  // signal subscriptions
  guint name = 0;                   // the watch of the name
  std::string owner;                // the server's unique name while it has the name
  NotificationWatch() = default;
  NotificationWatch(const NotificationWatch&) = delete;
  NotificationWatch& operator=(const NotificationWatch&) = delete;
  ~NotificationWatch();
};

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(std::string module_dir);
  ~GtkBackend() override;

  std::string engine_version() override;
  int run(std::function<void()> ready, std::function<void()> end_requested) override;
  void quit(int code) override;
  void post(std::function<void()> task) override;
  void claim_instance(const std::string& app_id, const std::string& profile,
                      std::function<void()> show) override;
  InstanceAnswer ask_running_instance(const std::string& app_id,
                                      const std::string& profile) override;

  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  std::optional<Monitor> primary_monitor() override;
  std::vector<Monitor> monitors() override;
  FrameExtents frame_extents(WindowId id) override;

  Result<WindowId> create_window(const WindowSpec& spec, WindowEvents events) override;
  Result<void> create_webview(WindowId window, WebViewSpec spec, WebViewEvents events) override;
  void destroy_window(WindowId id) override;
  void destroy_webview(WindowId id) override;
  void present_window(WindowId id) override;
  void evaluate_script(WindowId id, std::string script) override;
  void load_url(WindowId id, const std::string& url) override;
  void show_problem_page(WindowId id, LoadProblem problem, const std::string& url) override;

  Rect inner_rect(WindowId id) override;
  Rect outer_rect(WindowId id) override;
  double scale_factor(WindowId id) override;
  void move_window(WindowId id, double x, double y) override;
  void set_fullscreen(WindowId id, bool on) override;
  bool is_focused(WindowId id) override;
  bool is_maximized(WindowId id) override;
  bool is_minimized(WindowId id) override;
  bool is_fullscreen(WindowId id) override;
  bool is_visible(WindowId id) override;
  void toggle_maximize(WindowId id) override;
  void start_dragging(WindowId id) override;
  bool dark_theme() override;
  std::pair<double, double> cursor_position() override;

  Result<DecodedImage> decode_image(std::string_view bytes) override;
  Result<std::uint32_t> notify(const NotifyRequest& request) override;
  void close_notification(std::uint32_t id) override;
  void watch_notifications(NotificationSignals signals) override;

  const std::string& module_dir() const { return module_dir_; }
  WindowRecord* find(WindowId id);
  // The window's record while its window is not destroyed; null otherwise.
  WindowRecord* live_window(WindowId id);
  // The web view's record while its view is not destroyed; null otherwise.
  WebViewRecord* live_view(WindowId id);

 private:
  static gboolean on_end_signal(GtkBackend* self);
  static void on_activate(GApplication*, GtkBackend* self);
  static void on_instance_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);
  // The application id goes before the profile does: a start that finds the profile free
  // finds the id free too.
  void give_up_instance();
  // After the loop: the windows and the engine's contexts go, and the engine's processes get
  // the time to write what they hold before the process ends.
  void shut_down_engine();

  std::string module_dir_;
  bool display_ok_ = false;
  int exit_code_ = 0;
  bool ending_ = false;  // quit() was called
  std::function<void()> end_requested_;
  GObjectPtr<GtkApplication> application_;  // the application id on the session bus
  std::function<void()> activated_;
  std::string app_id_, profile_;
  GObjectPtr<GDBusConnection> bus_;  // where later starts ask this copy, while it may be asked
  guint instance_object_ = 0;
  WindowId next_id_ = 1;
  // Every window created, destroyed or not. A record is never erased while the backend lives:
  // signal handlers, timers and filters are given bare pointers to a record (and to its web
  // view's record, which the record never drops) and rely on them staying valid to the end of
  // the program. A destroyed window shows as a null `window` (a null `view`), not as a gap.
  std::map<WindowId, std::unique_ptr<WindowRecord>> windows_;
  std::unique_ptr<NotificationWatch> notification_watch_;
};

// webview.cpp
Result<void> build_webview(WindowRecord& window, WebViewSpec spec, WebViewEvents events);
// drag.cpp
void connect_drag_signals(WebViewRecord& record);
// scheme.cpp
void register_scheme(WebViewRecord& record, const std::string& name);
// notify.cpp: the notification service on the session bus.
Result<std::uint32_t> send_notification(const NotifyRequest& request);  // blocks
void close_notification_on_server(std::uint32_t id);                    // blocks
void start_notification_watch(NotificationWatch& watch);                // loop thread
// find_bar.cpp: the find bar over the page (WebKitFindController), built when first opened.
void open_find_bar(WebViewRecord& record);
void find_again(WebViewRecord& record, bool backwards);
bool close_find_bar(WebViewRecord& record);  // false when it was not open
// print.cpp: the engine's print dialog, for Ctrl+P and the page's window.print().
void connect_printing(WebViewRecord& record);
void print_page(WebViewRecord& record);
// shortcuts.cpp: the browser keys, taken only when the page leaves them unhandled.
void connect_shortcuts(WebViewRecord& record, GtkWindow* window);
// problem_page.cpp: our page for a main frame that cannot be loaded, and its retries.
void connect_problem_pages(WebViewRecord& record);
void show_problem_page(WebViewRecord& record, LoadProblem problem, const std::string& url);
void reload_page(WebViewRecord& record, bool bypass_cache);
// downloads.cpp: downloads land in the user's Download folder; those the user did not start
// wait for an answer.
void connect_downloads(WebViewRecord& record);
void answer_downloads(WebViewRecord& record, bool allow);
// download_bar.cpp: the bar that asks about held downloads.
void show_download_bar(WebViewRecord& record);
void hide_download_bar(WebViewRecord& record);
// media.cpp: a sound loaded ahead is heard when it is played, not as late as it sat loaded.
void connect_media(WebViewRecord& record);
// context_menu.cpp: the engine's context menu without the items the shell refuses.
void connect_context_menu(WebViewRecord& record);
// sandbox.cpp: the context's web processes in the engine's sandbox, where it can start; before
// the first of them starts.
void enable_sandbox(WebKitWebContext* context);
// first_draw.cpp: the engine's draws wait until the first load has committed.
void hold_first_draw(WebKitWebView* view);
// spelling.cpp: text fields spell-checked in the given languages (BCP 47 tags).
void check_spelling(WebKitWebContext* context, const std::vector<std::string>& languages);
// theme.cpp: the colour scheme pages are asked for, and whether it is dark.
void follow_color_scheme(WebViewRecord& record);
bool theme_is_dark();
// title_bar.cpp: the window's identity on Wayland and maximize kept off where GTK draws the
// title bar. A Wayland client cannot place its windows: the compositor does.
bool on_wayland(GtkWidget* widget);
bool gtk_draws_title_bar(GtkWidget* widget, bool decorated);
void set_application_id(GtkWidget* widget, const std::string& id);
void keep_maximize_off(WindowRecord& record, bool decorated);
// monitor_fit.cpp: the window's size and minimum kept to what its monitor's work area leaves.
void follow_monitor(WindowRecord& record);
void fit_to_monitor(WindowRecord& record);
// A configure: the size to go back to after a maximize, or the going back itself.
void note_size(WindowRecord& record);
void restore_size_later(WindowRecord& record);  // the window was unmaximized

}  // namespace zunelo::platform::gtk
