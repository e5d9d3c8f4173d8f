// The window kept within the monitor it is on. Its size and minimum come down to what the
// monitor's work area leaves once the frame is around the window (the window manager's frame,
// or the title bar GTK draws), and the minimum goes back up to what was asked for where that
// fits again: a window taller than a 1366 x 768 screen, that cannot be made shorter, leaves the
// bottom of the page out of reach. Followed as the window moves to another monitor, as the
// frame becomes known once the window manager has framed the window, as a monitor's resolution
// changes, and as panels take or give back room (X11's _NET_WORKAREA, which GDK watches for
// nobody).
//
// A maximize the desktop did on its own, which we undo, leaves the window at whatever size the
// desktop then picks (GNOME and sway pick one of their own): the window goes back to the size
// it had.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/gtk/backend.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace zunelo::platform::gtk {
namespace {

constexpr int kNotNormal =
    GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;

bool normal(GdkWindow* gdk) {
  return !(gdk_window_get_state(gdk) & kNotNormal);
}

// Width and height the frame adds to the inner size: the title bar GTK draws (its shadows
// may leave the screen), or the window manager's frame once it has framed the window.
std::pair<int, int> frame_size(const WindowRecord& record, GdkWindow* gdk) {
  if (record.gtk_title_bar) {
    GtkWidget* bar = gtk_window_get_titlebar(record.window);
    if (!bar || !gtk_widget_get_visible(bar)) return {0, 0};
    int height = gtk_widget_get_allocated_height(bar);
    if (height <= 1) gtk_widget_get_preferred_height(bar, nullptr, &height);
    return {0, height};
  }
  if (!gtk_widget_get_mapped(GTK_WIDGET(record.window))) return {0, 0};
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return {std::max(0, frame.width - gdk_window_get_width(gdk)),
          std::max(0, frame.height - gdk_window_get_height(gdk))};
}

GdkMonitor* monitor_of(GtkWidget* widget, GdkWindow* gdk) {
  GdkDisplay* display = gtk_widget_get_display(widget);
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk)) return monitor;
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

int whole(std::optional<double> value) {
  return static_cast<int>(std::lround(value.value_or(0)));
}

// Where the window manager draws the frame, geometry hints bound the inner size; where GTK
// draws the title bar they would bound the title bar and shadows too, so the content holds the
// minimum instead (and the maximum is left to hints, as before).
void apply_limits(WindowRecord& record, const WindowLimits& limits) {
  if (record.applied_limits == limits) return;
  record.applied_limits = limits;
  const bool minimum = limits.min_width || limits.min_height;
  GdkGeometry geometry{};
  int hints = 0;
  if (minimum && record.gtk_title_bar) {
    record.content_minimum = std::pair{whole(limits.min_width), whole(limits.min_height)};
    if (record.webview && record.webview->frame)
      gtk_widget_set_size_request(record.webview->frame, record.content_minimum->first,
                                  record.content_minimum->second);
  } else if (minimum) {
    geometry.min_width = whole(limits.min_width);
    geometry.min_height = whole(limits.min_height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (limits.max_width || limits.max_height) {
    geometry.max_width = limits.max_width ? whole(limits.max_width) : G_MAXSHORT;
    geometry.max_height = limits.max_height ? whole(limits.max_height) : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints)
    gtk_window_set_geometry_hints(record.window, nullptr, &geometry, GdkWindowHints(hints));
}

void on_monitors_changed(GdkScreen*, WindowRecord* record) {
  fit_to_monitor(*record);
}

gboolean on_property(GtkWidget*, GdkEventProperty* event, WindowRecord* record) {
  if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) fit_to_monitor(*record);
  return FALSE;
}

#ifdef GDK_WINDOWING_X11
// The window manager publishes the work areas on the root window as panels come and go.
GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type != PropertyNotify) return GDK_FILTER_CONTINUE;
  // GDK fixes a filter's signature: the record it was added with comes untyped.
  auto* record = static_cast<WindowRecord*>(data);
  if (!record->window) return GDK_FILTER_CONTINUE;
  const char* name = gdk_x11_get_xatom_name_for_display(
      gtk_widget_get_display(GTK_WIDGET(record->window)), event->xproperty.atom);
  if (name &&
      (std::strcmp(name, "_NET_WORKAREA") == 0 || std::strncmp(name, "_GTK_WORKAREAS", 14) == 0))
    fit_to_monitor(*record);
  return GDK_FILTER_CONTINUE;
}

void on_destroy_stop_watching_root(GtkWidget* widget, WindowRecord* record) {
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
  gdk_window_remove_filter(root, on_root_event, record);
}

void watch_work_areas(WindowRecord& record) {
  GtkWidget* widget = GTK_WIDGET(record.window);
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) return;
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
  gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root, on_root_event, &record);
  connect(widget, "destroy", on_destroy_stop_watching_root, &record);
}
#else
void watch_work_areas(WindowRecord&) {}
#endif

}  // namespace

void follow_monitor(WindowRecord& record) {
  GtkWidget* widget = GTK_WIDGET(record.window);
  connect_while(gtk_widget_get_screen(widget), "monitors-changed", on_monitors_changed, &record,
                widget);
  connect(widget, "property-notify-event", on_property, &record);
  watch_work_areas(record);
}

void fit_to_monitor(WindowRecord& record) {
  if (!record.window) return;
  GtkWidget* widget = GTK_WIDGET(record.window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // A maximized or full-screen window is the desktop's to size, and may have lost its frame.
  if (!gdk || !normal(gdk)) return;
  GdkMonitor* monitor = monitor_of(widget, gdk);
  if (!monitor) return;
  FitBasis basis;
  basis.monitor = monitor;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  basis.work_x = work.x;
  basis.work_y = work.y;
  basis.work_width = work.width;
  basis.work_height = work.height;
  std::tie(basis.frame_width, basis.frame_height) = frame_size(record, gdk);
  if (record.fitted_for == basis) return;
  record.fitted_for = basis;

  const Extent room{double(work.width - basis.frame_width),
                    double(work.height - basis.frame_height)};
  const WindowFit fit = fit_window(record.wanted_size, record.wanted_limits, room);
  apply_limits(record, fit.limits);

  if (!gtk_widget_get_mapped(widget)) {
    // Shown for the first time at the size asked for, as far as it fits.
    record.first_size = fit.size;
    gtk_window_resize(record.window, static_cast<int>(fit.size.width),
                      static_cast<int>(fit.size.height));
    return;
  }
  // A window larger than the room comes down to it; one smaller than its minimum goes up.
  int width = 0, height = 0;
  gtk_window_get_size(record.window, &width, &height);
  auto bounded = [](int size, std::optional<double> min, double room) {
    if (room > 0) size = std::min(size, static_cast<int>(room));
    if (min) size = std::max(size, whole(min));
    return size;
  };
  const int fitted_width = bounded(width, fit.limits.min_width, room.width);
  const int fitted_height = bounded(height, fit.limits.min_height, room.height);
  if (fitted_width != width || fitted_height != height)
    gtk_window_resize(record.window, fitted_width, fitted_height);
}

void note_size(WindowRecord& record) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(record.window));
  if (!gdk || !normal(gdk) || !gtk_widget_get_mapped(GTK_WIDGET(record.window))) return;
  if (record.restore_pending && record.restore_size) {
    // The desktop's first configure of the unmaximized window brings its own size: ours
    // answers it (a later one would come after the desktop had settled, and be overridden).
    record.restore_pending = false;
    gtk_window_resize(record.window, record.restore_size->first, record.restore_size->second);
    record.normal_size = record.restore_size;
    record.restore_size.reset();
    return;
  }
  int width = 0, height = 0;
  gtk_window_get_size(record.window, &width, &height);
  record.normal_size = std::pair{width, height};
}

void restore_size_later(WindowRecord& record) {
  if (record.restore_size) record.restore_pending = true;
}

}  // namespace zunelo::platform::gtk
