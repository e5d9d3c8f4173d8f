/*
 * Implements the platform interface on GTK 3 and WebKitGTK. The constructor blocks the end signals
 * and then initializes GTK; run() adds the signal sources, queues the ready callback and stays in
 * the GTK loop until quit(). Posted and delayed work enters that loop as a Task, which looks at
 * the shared ending_ flag when it is dispatched, so quit() voids whatever is still waiting. Window
 * calls look up the record for an id first, and do nothing or give a neutral answer when its
 * widget is gone.
 */
#include "platform/gtk/backend.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <pthread.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <thread>

#include "platform/module_entry.hpp"

namespace zunelo::platform::gtk {
namespace {

// Points to the backend's ending_ flag instead of copying it, because the value that counts is the
// one at dispatch, not the one at posting. The backend must therefore outlive every source holding
// a Task.
struct Task {
  const bool* ending;
  std::function<void()> run;
};

gboolean run_task(Task* task) {
  // What was posted for a loop that has ended stays undone, as the loop would have left it.
  if (!*task->ending) task->run();
  // Each task runs at most once; removing the source makes a delayed task a single shot instead of
  // a repeating timer.
  return G_SOURCE_REMOVE;
}

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The session's end and a terminal's Ctrl+C signal all our processes at once, the engine's
// among them, and an engine process ended by a signal loses the site storage it has not
// written yet. Those signals therefore stay blocked in every thread but one that only takes
// them, and the processes the engine starts inherit the block: they end when we let them go,
// after writing what they hold.
void take_end_signals_on_one_thread() {
  sigset_t set;
  sigemptyset(&set);
  for (int signum : kEndSignals) sigaddset(&set, signum);
  // A new thread inherits the mask of the thread that creates it, so this block has to be in place
  // before the thread below and any later one starts.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // The set is captured by value because this function returns while the detached thread is still
  // using it.
  std::thread([set] {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    for (;;) pause();  // the loop's signal sources hear of each one
  }).detach();
}

// GDK reports logical units; multiplying gives physical pixels. At scale 2, a 1280 x 720 area
// becomes 2560 x 1440.
Rect to_rect(const GdkRectangle& r, double scale) {
  return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

Monitor describe(GdkMonitor* monitor) {
  Monitor m;
  const double scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area, work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  // The model can be null, in which case the name stays empty.
  if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
  m.area = to_rect(area, scale);
  m.work_area = to_rect(work, scale);
  m.scale_factor = scale;
  return m;
}

}  // namespace

GtkBackend::GtkBackend(std::string module_dir) : module_dir_(std::move(module_dir)) {
  // Before any thread of GTK's or the engine's starts: they inherit the block.
  take_end_signals_on_one_thread();
  // gtk_init_check returns false when no display can be opened, where gtk_init would end the
  // program. run() acts on the stored answer.
  display_ok_ = gtk_init_check(nullptr, nullptr);
}

GtkBackend::~GtkBackend() = default;

std::string GtkBackend::engine_version() {
  return fmt::format("WebKitGTK {}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                     webkit_get_micro_version());
}

// Keeps the source installed, so a second Ctrl+C asks again if the first did not lead to quit().
// Once quit() was called, further signals are swallowed.
gboolean GtkBackend::on_end_signal(GtkBackend* self) {
  if (!self->ending_) self->end_requested_();
  return G_SOURCE_CONTINUE;
}

int GtkBackend::run(std::function<void()> ready, std::function<void()> end_requested) {
  if (!display_ok_) {
    // No loop without a display: let ready find out (window creation fails) and report.
    ready();
    return exit_code_;
  }
  // Must be stored before the signal sources are added, since on_end_signal() calls it.
  end_requested_ = std::move(end_requested);
  // The session ending, or Ctrl+C in a terminal: handled in the loop like a close. The
  // sources stay to the end, so that a signal while the process ends does not end it instead.
  for (int signum : kEndSignals) add_unix_signal(signum, on_end_signal, this);
  // Queued, not called directly, so that it runs inside gtk_main() and a quit() made from it finds
  // a loop to leave.
  post(std::move(ready));
  gtk_main();
  // Comes after the loop has ended and before run() returns, so the engine is wound down while the
  // process is still alive.
  shut_down_engine();
  return exit_code_;
}

void GtkBackend::quit(int code) {
  exit_code_ = code;
  ending_ = true;
  // The level is 0 when run() went without a loop for lack of a display; then only the exit code
  // matters.
  if (gtk_main_level() > 0) gtk_main_quit();
}

// The priority is above GDK's redraw priority and the usual idle one, so tasks are not held up
// behind repainting.
void GtkBackend::post(std::function<void()> task) {
  // Idle sources of one priority are dispatched in the order they were added.
  add_idle(G_PRIORITY_DEFAULT, run_task, std::make_unique<Task>(Task{&ending_, std::move(task)}));
}

std::optional<Monitor> GtkBackend::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // GDK may know no primary monitor, as under Wayland; the first one listed then stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::vector<Monitor> GtkBackend::monitors() {
  std::vector<Monitor> result;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return result;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    result.push_back(describe(gdk_display_get_monitor(display, i)));
  return result;
}

WindowRecord* GtkBackend::find(WindowId id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

// A record can still be in the map after its window pointer has been cleared, so finding the id is
// not enough to touch the widget.
WindowRecord* GtkBackend::live_window(WindowId id) {
  WindowRecord* record = find(id);
  return record && record->window ? record : nullptr;
}

// Needs the record, its web view record and the view widget itself; if one is missing the answer
// is null.
WebViewRecord* GtkBackend::live_view(WindowId id) {
  WindowRecord* record = find(id);
  return record && record->webview && record->webview->view ? record->webview.get() : nullptr;
}

FrameExtents GtkBackend::frame_extents(WindowId id) {
  FrameExtents extents;
  auto* record = live_window(id);
  if (!record) return extents;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(record->window));
  // An unmapped window has no frame to measure yet, so all four sides stay 0.
  if (!gdk || !gtk_widget_get_mapped(GTK_WIDGET(record->window))) return extents;
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  int x, y;
  gdk_window_get_origin(gdk, &x, &y);
  const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
  const double scale = gdk_window_get_scale_factor(gdk);
  // Each side is the gap between the frame's edge and the client area's. With the frame at x 100
  // and 820 wide, and the client at x 110 and 800 wide, left is 110 - 100 = 10 and right is 100 +
  // 820 - 110 - 800 = 10; scale 2 makes both 20.
  extents.left = (x - frame.x) * scale;
  extents.top = (y - frame.y) * scale;
  extents.right = (frame.x + frame.width - x - width) * scale;
  extents.bottom = (frame.y + frame.height - y - height) * scale;
  return extents;
}

void GtkBackend::destroy_window(WindowId id) {
  if (auto* record = live_window(id)) gtk_widget_destroy(GTK_WIDGET(record->window));
}

void GtkBackend::present_window(WindowId id) {
  if (auto* record = live_window(id)) gtk_window_present(record->window);
}

void GtkBackend::destroy_webview(WindowId id) {
  if (auto* webview = live_view(id)) gtk_widget_destroy(GTK_WIDGET(webview->view));
}

void GtkBackend::evaluate_script(WindowId id, std::string script) {
  auto* webview = live_view(id);
  if (!webview) return;
  // The length is passed explicitly, so the script need not end at a zero byte. Without a callback
  // the result is dropped.
  webkit_web_view_evaluate_javascript(webview->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkBackend::load_url(WindowId id, const std::string& url) {
  if (auto* webview = live_view(id)) webkit_web_view_load_uri(webview->view, url.c_str());
}

double GtkBackend::scale_factor(WindowId id) {
  auto* record = live_window(id);
  // A factor of 1 leaves values unchanged for a caller that multiplies by it.
  if (!record) return 1.0;
  return gtk_widget_get_scale_factor(GTK_WIDGET(record->window));
}

Rect GtkBackend::inner_rect(WindowId id) {
  auto* record = live_window(id);
  if (!record) return {};
  const double scale = scale_factor(id);
  int x = 0, y = 0, width = 0, height = 0;
  // Before the window is realized it has no GdkWindow, and the position stays 0, 0 while the size
  // is still known to GTK.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(record->window)))
    gdk_window_get_origin(gdk, &x, &y);
  gtk_window_get_size(record->window, &width, &height);
  return {x * scale, y * scale, width * scale, height * scale};
}

Rect GtkBackend::outer_rect(WindowId id) {
  auto* record = live_window(id);
  if (!record) return {};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(record->window));
  // Without a GdkWindow there is no frame to ask for, so the client area is the closest answer.
  if (!gdk) return inner_rect(id);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return to_rect(frame, scale_factor(id));
}

// Wayland does not let a client place its own top-level windows, so the call does nothing there.
// Elsewhere GTK takes whole logical pixels, and 10.6 becomes 11.
void GtkBackend::move_window(WindowId id, double x, double y) {
  if (auto* record = live_window(id); record && !on_wayland(GTK_WIDGET(record->window)))
    gtk_window_move(record->window, static_cast<int>(std::lround(x)),
                    static_cast<int>(std::lround(y)));
}

void GtkBackend::set_fullscreen(WindowId id, bool on) {
  auto* record = live_window(id);
  if (!record) return;
  if (on)
    gtk_window_fullscreen(record->window);
  else
    gtk_window_unfullscreen(record->window);
}

namespace {
// Accepts null and answers with no flags set, so the state queries below need no check of their
// own and report false for a window that is gone.
GdkWindowState state_of(const WindowRecord* record) {
  if (!record) return GdkWindowState(0);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(record->window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}
}  // namespace

bool GtkBackend::is_focused(WindowId id) {
  auto* record = live_window(id);
  return record && gtk_window_is_active(record->window);
}
bool GtkBackend::is_maximized(WindowId id) {
  return state_of(live_window(id)) & GDK_WINDOW_STATE_MAXIMIZED;
}
bool GtkBackend::is_minimized(WindowId id) {
  return state_of(live_window(id)) & GDK_WINDOW_STATE_ICONIFIED;
}
bool GtkBackend::is_fullscreen(WindowId id) {
  return state_of(live_window(id)) & GDK_WINDOW_STATE_FULLSCREEN;
}
bool GtkBackend::is_visible(WindowId id) {
  auto* record = live_window(id);
  return record && gtk_widget_get_visible(GTK_WIDGET(record->window));
}

void GtkBackend::toggle_maximize(WindowId id) {
  auto* record = live_window(id);
  if (!record) return;
  if (is_maximized(id)) {
    gtk_window_unmaximize(record->window);
  } else {
    // GTK only asks the window manager to maximize, so is_maximized() can still say false right
    // after this call; the record keeps the request in the meantime.
    record->maximize_requested = true;
    gtk_window_maximize(record->window);
  }
}

void GtkBackend::start_dragging(WindowId id) {
  auto* record = live_window(id);
  if (!record) return;
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = gdk_seat_get_pointer(seat);
  int x = 0, y = 0;
  // No mouse event comes with the call, so the drag starts from where the pointer is now, as if
  // button 1 were held there.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(record->window, 1, x, y, GDK_CURRENT_TIME);
}

bool GtkBackend::dark_theme() {
  return theme_is_dark();
}

std::pair<double, double> GtkBackend::cursor_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {0, 0};
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  GdkScreen* screen = nullptr;
  gdk_device_get_position(pointer, &screen, &x, &y);
  return {static_cast<double>(x), static_cast<double>(y)};
}

// Blocks in the calling thread until the send is over. The window map belongs to the loop thread,
// so marking the windows is posted there, and only after a successful send.
Result<std::uint32_t> GtkBackend::notify(const NotifyRequest& request) {
  auto sent = send_notification(request);
  if (sent) {
    // A window in the background is marked until the user comes to it (window.cpp clears
    // the mark on focus).
    post([this] {
      for (auto& [id, record] : windows_)
        if (record->window && !gtk_window_is_active(record->window))
          gtk_window_set_urgency_hint(record->window, TRUE);
    });
  }
  return sent;
}

void GtkBackend::close_notification(std::uint32_t id) {
  close_notification_on_server(id);
}

void GtkBackend::watch_notifications(NotificationSignals signals) {
  // Only the first call takes effect; the signals of a later one are dropped. The watch lives on
  // the heap, owned by the backend, so the reference handed on stays valid, and its signals are
  // set before it starts.
  if (notification_watch_) return;
  notification_watch_ = std::make_unique<NotificationWatch>();
  notification_watch_->signals = std::move(signals);
  start_notification_watch(*notification_watch_);
}

}  // namespace zunelo::platform::gtk

// C linkage keeps the symbol's name unmangled, so it can be looked up by name in the loaded
// module. The caller receives ownership of the backend, and a null directory is taken as an empty
// one.
extern "C" __attribute__((visibility("default"))) zunelo::platform::Backend* zunelo_backend_create(
    const char* module_dir) {
  return new zunelo::platform::gtk::GtkBackend(module_dir ? module_dir : "");
}

namespace zunelo::platform::gtk {

// Wraps the task just as post() does, so a timer that fires after quit() does nothing.
void GtkBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  add_timeout(static_cast<guint>(delay.count()), run_task,
              std::make_unique<Task>(Task{&ending_, std::move(task)}));
}

}  // namespace zunelo::platform::gtk
