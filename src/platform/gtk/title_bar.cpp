// What the desktop knows the window by, and a window that must not be maximized wherever GTK,
// not the window manager, draws its title bar.
//
// On X11 the window manager draws the frame and honours the frame's functions (window.cpp). On
// Wayland, and under GTK_CSD=1, GTK draws the title bar itself and offers maximize whenever the
// window is resizable and the desktop's layout lists it; the compositor matches the window to
// its desktop entry by the application id, which GTK would take from the program's name.

#include <cstring>
#include <string>

#include "base/button_layout.hpp"
#include "platform/gtk/backend.hpp"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace zunelo::platform::gtk {
namespace {

#ifdef GDK_WINDOWING_WAYLAND
// Runs after GtkWindow's own map, which made the toplevel: the id goes out with the window's
// first content, before the compositor maps it.
void on_map_set_application_id(GtkWidget* widget, const gchar* id) {
  if (GdkWindow* gdk = gtk_widget_get_window(widget))
    gdk_wayland_window_set_application_id(gdk, id);
}
#endif

void follow_layout(GtkSettings* settings, GParamSpec*, GtkHeaderBar* bar) {
  const GCharPtr layout = string_property(settings, "gtk-decoration-layout");
  const std::string without = without_button(layout ? layout.get() : "", "maximize");
  gtk_header_bar_set_decoration_layout(bar, without.c_str());
}

// A double-click on the title bar maximizes through GTK, whatever the buttons show.
void keep_double_click_from_maximizing(GtkSettings* settings) {
  const GCharPtr action = string_property(settings, "gtk-titlebar-double-click");
  if (action && std::strstr(action.get(), "maximize"))
    g_object_set(settings, "gtk-titlebar-double-click", "none", nullptr);
}

// The window became maximized without our asking (the compositor's shortcut, its window
// menu, GNOME's maximizing of large new windows): undone, back to the size it had (or was
// first shown at). A maximize we asked for stays.
gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, WindowRecord* record) {
  if (!(event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)) return FALSE;
  if (!(event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
    record->maximize_requested = false;
    restore_size_later(*record);
  } else if (!record->maximizable && !record->maximize_requested) {
    record->restore_size = record->normal_size.value_or(std::pair{
        static_cast<int>(record->first_size.width), static_cast<int>(record->first_size.height)});
    gtk_window_unmaximize(GTK_WINDOW(widget));
  }
  return FALSE;
}

}  // namespace

bool on_wayland(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
  return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
  (void)widget;
  return false;
#endif
}

bool gtk_draws_title_bar(GtkWidget* widget, bool decorated) {
  const char* csd = g_getenv("GTK_CSD");
  return decorated && (on_wayland(widget) || (csd && std::strcmp(csd, "1") == 0));
}

void set_application_id(GtkWidget* widget, const std::string& id) {
#ifdef GDK_WINDOWING_WAYLAND
  if (id.empty() || !on_wayland(widget)) return;
  // Interned: one string for every window of the program, kept for its life.
  connect_after(widget, "map", on_map_set_application_id, g_intern_string(id.c_str()));
#else
  (void)widget;
  (void)id;
#endif
}

void keep_maximize_off(WindowRecord& record, bool decorated) {
  GtkWidget* widget = GTK_WIDGET(record.window);
  connect(widget, "window-state-event", on_window_state, &record);
  if (!gtk_draws_title_bar(widget, decorated)) return;

  // Our own bar, as GTK's would be, with the desktop's layout less maximize.
  GtkHeaderBar* bar = GTK_HEADER_BAR(gtk_header_bar_new());
  gtk_header_bar_set_show_close_button(bar, TRUE);
  gtk_header_bar_set_title(bar, gtk_window_get_title(record.window));
  GtkSettings* settings = gtk_widget_get_settings(widget);
  follow_layout(settings, nullptr, bar);
  connect_while(settings, "notify::gtk-decoration-layout", follow_layout, bar, bar);
  keep_double_click_from_maximizing(settings);
  gtk_widget_show(GTK_WIDGET(bar));
  gtk_window_set_titlebar(record.window, GTK_WIDGET(bar));
}

}  // namespace zunelo::platform::gtk
