// Top-level windows: creation from a WindowSpec and the window events.

#include "platform/window.hpp"

#include <cmath>
#include <memory>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, WindowRecord* record) {
  const bool close = !record->events.close_requested || record->events.close_requested();
  if (close && record->window) gtk_widget_destroy(GTK_WIDGET(record->window));
  return TRUE;  // we destroy the window ourselves, or keep it
}

void on_destroy(GtkWidget*, WindowRecord* record) {
  record->window = nullptr;
  if (record->webview) record->webview->view = nullptr;
  if (record->events.destroyed) record->events.destroyed();
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, WindowRecord* record) {
  const int scale = gtk_widget_get_scale_factor(widget);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  if (width != record->last_width || height != record->last_height) {
    record->last_width = width;
    record->last_height = height;
    if (record->events.resized) record->events.resized(width * scale, height * scale);
  }
  if (x != record->last_x || y != record->last_y) {
    record->last_x = x;
    record->last_y = y;
    if (record->events.moved) record->events.moved(x * scale, y * scale);
  }
  note_size(*record);
  // Moved to another monitor, or framed by the window manager at last.
  fit_to_monitor(*record);
  return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, WindowRecord* record) {
  // The user came to the window a notification asked them to look at.
  if (event->in && record->window) gtk_window_set_urgency_hint(record->window, FALSE);
  if (record->events.focus_changed) record->events.focus_changed(event->in);
  return FALSE;
}

void on_scale(GObject* object, GParamSpec*, WindowRecord* record) {
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(object), &width, &height);
  if (record->events.scale_changed)
    record->events.scale_changed(scale, width * scale, height * scale);
}

// The desktop's theme settings changed: tell the window's listeners the resulting theme.
void on_theme(GtkSettings*, GParamSpec*, WindowRecord* record) {
  if (record->window && record->events.theme_changed)
    record->events.theme_changed(record->backend->dark_theme());
}

// The frame's functions decide which controls the window manager offers; a window that must
// not be maximized loses the maximize function (GDK_FUNC_ALL means "all but those listed").
void apply_functions(GtkWidget* widget, bool maximizable, bool minimizable, bool closable,
                     bool resizable) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk) return;
  int removed = 0;
  if (!maximizable) removed |= GDK_FUNC_MAXIMIZE;
  if (!minimizable) removed |= GDK_FUNC_MINIMIZE;
  if (!closable) removed |= GDK_FUNC_CLOSE;
  if (!resizable) removed |= GDK_FUNC_RESIZE;
  if (removed) gdk_window_set_functions(gdk, GdkWMFunction(GDK_FUNC_ALL | removed));
}

std::unique_ptr<WindowRecord> make_window(GtkBackend& backend, WindowId id, const WindowSpec& spec,
                                          WindowEvents events) {
  auto record = std::make_unique<WindowRecord>();
  record->backend = &backend;
  record->id = id;
  record->events = std::move(events);
  // The window class names the desktop entry: WM_CLASS on X11, the application id on Wayland.
  if (!spec.window_class.empty()) gdk_set_program_class(spec.window_class.c_str());
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  record->window = GTK_WINDOW(widget);
  record->maximizable = spec.maximizable;
  set_application_id(widget, spec.window_class);
  return record;
}

void set_title_and_frame(WindowRecord& record, const WindowSpec& spec) {
  GtkWindow* window = record.window;
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_decorated(window, spec.decorations);
  gtk_window_set_deletable(window, spec.closable);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_accept_focus(window, true);
}

// Size and limits are applied once the window's monitor is known (fit_to_monitor).
void set_size_and_limits(WindowRecord& record, const WindowSpec& spec) {
  gtk_window_set_default_size(record.window, static_cast<int>(std::lround(spec.width)),
                              static_cast<int>(std::lround(spec.height)));
  gtk_window_set_resizable(record.window, spec.resizable);
  record.wanted_size = {spec.width, spec.height};
  record.wanted_limits = {spec.min_width, spec.min_height, spec.max_width, spec.max_height};
  record.gtk_title_bar = gtk_draws_title_bar(GTK_WIDGET(record.window), spec.decorations);
}

void set_icon(WindowRecord& record, const WindowSpec& spec) {
  if (spec.icon_rgba.empty() ||
      spec.icon_rgba.size() < std::size_t(spec.icon_width) * spec.icon_height * 4)
    return;
  const GBytesPtr bytes(g_bytes_new(spec.icon_rgba.data(), spec.icon_rgba.size()));
  const GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(spec.icon_width),
      static_cast<int>(spec.icon_height), static_cast<int>(spec.icon_width * 4)));
  gtk_window_set_icon(record.window, icon.get());
}

// At the position asked for, if any; a Wayland client cannot place its windows.
void place(WindowRecord& record, const WindowSpec& spec) {
  if (!spec.position || on_wayland(GTK_WIDGET(record.window))) return;
  gtk_window_move(record.window, static_cast<int>(std::lround(spec.position->first)),
                  static_cast<int>(std::lround(spec.position->second)));
}

void connect_window_signals(WindowRecord& record) {
  GtkWidget* widget = GTK_WIDGET(record.window);
  connect(widget, "delete-event", on_delete, &record);
  connect(widget, "destroy", on_destroy, &record);
  connect(widget, "configure-event", on_configure, &record);
  connect(widget, "focus-in-event", on_focus, &record);
  connect(widget, "focus-out-event", on_focus, &record);
  connect(widget, "notify::scale-factor", on_scale, &record);
  // Tied to the widget so that the settings object stops calling once it is gone.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    for (const char* signal :
         {"notify::gtk-application-prefer-dark-theme", "notify::gtk-theme-name"})
      connect_while(settings, signal, on_theme, &record, widget);
  }
}

// Realized, the window has its monitor: fitted to it, and given the frame's controls.
void realize_and_fit(WindowRecord& record, const WindowSpec& spec) {
  GtkWidget* widget = GTK_WIDGET(record.window);
  gtk_widget_realize(widget);
  fit_to_monitor(record);
  apply_functions(widget, spec.maximizable, spec.minimizable, spec.closable, spec.resizable);
}

void show_as_asked(WindowRecord& record, const WindowSpec& spec) {
  if (spec.maximized) {
    record.maximize_requested = true;
    gtk_window_maximize(record.window);
  }
  if (spec.fullscreen) gtk_window_fullscreen(record.window);
  if (!spec.visible) return;
  if (spec.focus)
    gtk_window_present(record.window);
  else
    gtk_widget_show(GTK_WIDGET(record.window));
}

}  // namespace

Result<WindowId> GtkBackend::create_window(const WindowSpec& spec, WindowEvents events) {
  if (!display_ok_) return fail("failed to open the display");
  std::unique_ptr<WindowRecord> owned = make_window(*this, next_id_++, spec, std::move(events));
  WindowRecord& record = *owned;
  set_title_and_frame(record, spec);
  set_size_and_limits(record, spec);
  set_icon(record, spec);
  place(record, spec);
  connect_window_signals(record);
  if (!spec.maximizable) keep_maximize_off(record, spec.decorations);
  follow_monitor(record);
  realize_and_fit(record, spec);
  show_as_asked(record, spec);
  windows_[record.id] = std::move(owned);
  return record.id;
}

}  // namespace zunelo::platform::gtk
