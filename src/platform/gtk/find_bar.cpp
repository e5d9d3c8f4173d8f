// The find bar over the page (Ctrl+F): finds as the user types, Enter and Shift+Enter (and
// F3, Ctrl+G with or without Shift, through the shortcuts) go to the next and previous match,
// the number of matches is shown, Esc closes it and clears the highlight.

#include <string>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr guint kMaxMatches = 1000;
constexpr guint32 kOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

WebKitFindController* controller(WebViewRecord& record) {
  return record.view ? webkit_web_view_get_find_controller(record.view) : nullptr;
}

void show_count(WebViewRecord& record, guint matches) {
  std::string text;
  if (matches == 0)
    text = "Nenhum resultado";
  else if (matches == 1)
    text = "1 resultado";
  else if (matches > kMaxMatches)
    text = "Mais de " + std::to_string(kMaxMatches) + " resultados";
  else
    text = std::to_string(matches) + " resultados";
  gtk_label_set_text(GTK_LABEL(record.find.count), text.c_str());
}

void on_counted(WebKitFindController*, guint matches, WebViewRecord* record) {
  show_count(*record, matches);
}

void on_not_found(WebKitFindController*, WebViewRecord* record) {
  show_count(*record, 0);
}

void search(WebViewRecord& record) {
  auto* find = controller(record);
  if (!find) return;
  const char* text = gtk_entry_get_text(GTK_ENTRY(record.find.entry));
  if (!text || !*text) {
    webkit_find_controller_search_finish(find);
    gtk_label_set_text(GTK_LABEL(record.find.count), "");
    return;
  }
  webkit_find_controller_search(find, text, kOptions, kMaxMatches);
  webkit_find_controller_count_matches(find, text, kOptions, kMaxMatches);
}

void on_search_changed(GtkSearchEntry*, WebViewRecord* record) {
  search(*record);
}

void on_next(GtkWidget*, WebViewRecord* record) {
  find_again(*record, false);
}

void on_previous(GtkWidget*, WebViewRecord* record) {
  find_again(*record, true);
}

// The entry binds Enter alone; Shift+Enter goes back.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, WebViewRecord* record) {
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                     event->keyval == GDK_KEY_ISO_Enter;
  const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  if (!enter || mods != GDK_SHIFT_MASK) return FALSE;
  find_again(*record, true);
  return TRUE;
}

// Closed by Esc, the close button or close_find_bar: the highlight goes, the page gets the keys.
void on_mode(GtkSearchBar* bar, GParamSpec*, WebViewRecord* record) {
  if (gtk_search_bar_get_search_mode(bar)) return;
  if (auto* find = controller(*record)) webkit_find_controller_search_finish(find);
  gtk_label_set_text(GTK_LABEL(record->find.count), "");
  if (record->view) gtk_widget_grab_focus(GTK_WIDGET(record->view));
}

GtkWidget* icon_button(const char* icon, const char* tooltip,
                       void (*clicked)(GtkWidget*, WebViewRecord*), WebViewRecord& record) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_widget_set_can_focus(button, FALSE);
  connect(button, "clicked", clicked, &record);
  return button;
}

// Built on first use, over the page: its widgets, their styles and icons are a megabyte and
// more of memory that a window which never searches would carry all day. False when the page
// has no frame to hold it (its web view is going away).
bool add_find_bar(WebViewRecord& record) {
  if (!record.frame || !record.view) return false;
  GtkWidget* entry = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Localizar na página");
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 24);
  GtkWidget* count = gtk_label_new("");
  gtk_style_context_add_class(gtk_widget_get_style_context(count), "dim-label");
  gtk_label_set_width_chars(GTK_LABEL(count), 16);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), count, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box),
                     icon_button("go-up-symbolic", "Anterior (Shift+Enter)", on_previous, record),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box),
                     icon_button("go-down-symbolic", "Próximo (Enter)", on_next, record), FALSE,
                     FALSE, 0);

  GtkWidget* bar = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar), TRUE);
  gtk_container_add(GTK_CONTAINER(bar), box);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar), GTK_ENTRY(entry));
  // Floats over the top right corner of the page, which keeps its size.
  gtk_widget_set_halign(bar, GTK_ALIGN_END);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_show_all(bar);

  record.find = {bar, entry, count};
  connect(entry, "search-changed", on_search_changed, &record);
  connect(entry, "activate", on_next, &record);
  connect(entry, "next-match", on_next, &record);
  connect(entry, "previous-match", on_previous, &record);
  connect(entry, "key-press-event", on_entry_key, &record);
  connect(bar, "notify::search-mode-enabled", on_mode, &record);
  WebKitFindController* find = webkit_web_view_get_find_controller(record.view);
  connect(find, "counted-matches", on_counted, &record);
  connect(find, "failed-to-find-text", on_not_found, &record);
  gtk_overlay_add_overlay(GTK_OVERLAY(record.frame), bar);
  // Realized before the focus moves into it: the rest of the key press that opened it (its
  // release, what is typed next) must find a realized widget.
  gtk_widget_realize(entry);
  return true;
}

}  // namespace

void open_find_bar(WebViewRecord& record) {
  if (!record.view || (!record.find.bar && !add_find_bar(record))) return;
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(record.find.bar), TRUE);
  gtk_widget_grab_focus(record.find.entry);
  gtk_editable_select_region(GTK_EDITABLE(record.find.entry), 0, -1);
}

void find_again(WebViewRecord& record, bool backwards) {
  if (!record.view) return;
  if (!record.find.bar || !gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(record.find.bar))) {
    open_find_bar(record);
    return;
  }
  auto* find = controller(record);
  const char* text = gtk_entry_get_text(GTK_ENTRY(record.find.entry));
  if (!find || !text || !*text) return;
  // A new text since the last search (typed faster than the entry's delay): search it first.
  if (g_strcmp0(webkit_find_controller_get_search_text(find), text) != 0)
    search(record);
  else if (backwards)
    webkit_find_controller_search_previous(find);
  else
    webkit_find_controller_search_next(find);
}

bool close_find_bar(WebViewRecord& record) {
  if (!record.find.bar || !gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(record.find.bar)))
    return false;
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(record.find.bar), FALSE);
  return true;
}

}  // namespace zunelo::platform::gtk
