// The engine's first draw of a web view can wait on the loop thread, up to half a second, for
// the web process's first picture, while the web process, at the start of its first load,
// waits on the loop thread for an answer of its own: both then wait the whole half second
// (one start in three or four here, seen as a stalled loop and a page shown 500 ms late).
// Until the first load commits, the view is painted in its background colour here and the
// engine's draw is not run; from then on, or after a second at most, the engine draws as always.

#include "platform/gtk/backend.hpp"
#include "platform/gtk/connect.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kHeldKey = "zunelo-first-draw-held";
constexpr guint kLongestHoldMs = 1000;

bool held(GtkWidget* view) {
  return g_object_get_data(G_OBJECT(view), kHeldKey) != nullptr;
}

void release(GtkWidget* view) {
  if (!held(view)) return;
  g_object_set_data(G_OBJECT(view), kHeldKey, nullptr);
  gtk_widget_queue_draw(view);
}

gboolean on_draw(GtkWidget* view, cairo_t* cairo, gpointer) {
  if (!held(view)) return FALSE;
  // What the engine shows before a page has painted: the view's background.
  GdkRGBA background{1, 1, 1, 1};
  webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(view), &background);
  gdk_cairo_set_source_rgba(cairo, &background);
  cairo_paint(cairo);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) release(GTK_WIDGET(view));
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  release(GTK_WIDGET(view));
}

struct HeldView {
  GWeakRef view;
  HeldView(GtkWidget* widget) { g_weak_ref_init(&view, widget); }
  ~HeldView() { g_weak_ref_clear(&view); }
};

gboolean on_hold_over(HeldView* held_view) {
  if (auto* view = static_cast<GtkWidget*>(g_weak_ref_get(&held_view->view))) {
    release(view);
    g_object_unref(view);
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void hold_first_draw(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  g_object_set_data(G_OBJECT(view), kHeldKey, GINT_TO_POINTER(1));
  connect(widget, "draw", on_draw);
  connect(view, "load-changed", on_load_changed);
  connect(view, "web-process-terminated", on_terminated);
  add_timeout(kLongestHoldMs, on_hold_over, std::make_unique<HeldView>(widget));
}

}  // namespace zunelo::platform::gtk
