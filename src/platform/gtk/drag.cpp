// Files dragged from outside onto a web view: taken over from the engine (the page's own drop
// handling never sees them) and reported as DragEvents with file paths.

#include "platform/gtk/backend.hpp"
#include "platform/webview.hpp"

namespace zunelo::platform::gtk {
namespace {

bool is_file_drag(GtkWidget* widget, GdkDragContext* context) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  (void)widget;
  return false;
}

void report(WebViewRecord& record, DragKind kind, std::vector<std::string> paths, double x,
            double y) {
  if (!record.events.drag || !record.view) return;
  // Pages see physical pixels.
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(record.view));
  DragEvent event{kind, std::move(paths), x * scale, y * scale};
  record.events.drag(event);
}

std::vector<std::string> paths_of(GtkSelectionData* data) {
  std::vector<std::string> paths;
  const GStrvPtr uris(gtk_selection_data_get_uris(data));
  for (gchar** uri = uris.get(); uri && *uri; ++uri) {
    // Raw bytes of the file name; the layer above decides what to do with non-UTF-8 ones.
    if (const GCharPtr path{g_filename_from_uri(*uri, nullptr, nullptr)})
      paths.emplace_back(path.get());
  }
  return paths;
}

void request_data(GtkWidget* widget, GdkDragContext* context, guint time) {
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   WebViewRecord* record) {
  if (!is_file_drag(widget, context)) return FALSE;
  record->drag.leave_pending = false;
  if (!record->drag.active) {
    // The paths come with the data; enter is reported when it arrives.
    record->drag.active = true;
    record->drag.dropping = false;
    request_data(widget, context, time);
  } else {
    report(*record, DragKind::Over, {}, x, y);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                 WebViewRecord* record) {
  if (!is_file_drag(widget, context)) return FALSE;
  record->drag.dropping = true;
  record->drag.leave_pending = false;
  request_data(widget, context, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
             GtkSelectionData* selection, guint, guint time, WebViewRecord* record) {
  if (!is_file_drag(widget, context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto paths = paths_of(selection);
  if (record->drag.dropping) {
    record->drag = {};
    report(*record, DragKind::Drop, std::move(paths), x, y);
    gtk_drag_finish(context, TRUE, FALSE, time);
  } else if (record->drag.active) {
    report(*record, DragKind::Enter, std::move(paths), x, y);
  }
}

gboolean leave_later(WebViewRecord* record) {
  // GTK sends leave before drop too; only a leave not followed by a drop is reported.
  if (record->drag.leave_pending && !record->drag.dropping) {
    record->drag = {};
    report(*record, DragKind::Leave, {}, 0, 0);
  }
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, WebViewRecord* record) {
  if (!is_file_drag(widget, context) || !record->drag.active) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  record->drag.leave_pending = true;
  add_timeout(50, leave_later, record);
}

}  // namespace

void connect_drag_signals(WebViewRecord& record) {
  GtkWidget* widget = GTK_WIDGET(record.view);
  connect(widget, "drag-motion", on_motion, &record);
  connect(widget, "drag-drop", on_drop, &record);
  connect(widget, "drag-data-received", on_data, &record);
  connect(widget, "drag-leave", on_leave, &record);
}

}  // namespace zunelo::platform::gtk
