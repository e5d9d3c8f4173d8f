// The bar over the foot of the page that asks whether the page may download the files it
// started on its own: "Permitir" lets the held downloads (and the page's later ones) through,
// "Bloquear" drops them. Built when first needed. It takes the focus neither when it appears nor
// when clicked, so that keys typed into the page cannot answer it, and its buttons take no click
// for a moment after it appears, so that a click aimed at the page where the bar comes up
// cannot answer it either.

#include <utility>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kQuestion = "O painel quer baixar vários arquivos";
constexpr guint kArmDelayMs = 1000;

void set_buttons_sensitive(GtkWidget* bar, gboolean sensitive) {
  gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(bar), GTK_RESPONSE_ACCEPT, sensitive);
  gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(bar), GTK_RESPONSE_REJECT, sensitive);
}

void on_response(GtkInfoBar*, gint response, WebViewRecord* record) {
  if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT)
    answer_downloads(*record, response == GTK_RESPONSE_ACCEPT);
}

gboolean on_armed(WebViewRecord* record) {
  record->ask.arm_timer = 0;
  if (record->ask.bar) set_buttons_sensitive(record->ask.bar, TRUE);
  return G_SOURCE_REMOVE;
}

void on_bar_destroy(GtkWidget*, WebViewRecord* record) {
  record->ask.bar = nullptr;
  if (record->ask.arm_timer) g_source_remove(record->ask.arm_timer);
  record->ask.arm_timer = 0;
}

bool add_bar(WebViewRecord& record) {
  if (!record.frame || !record.view) return false;
  GtkWidget* bar = gtk_info_bar_new();
  // A click answers without taking the keys from the page.
  for (const auto& [text, response] :
       {std::pair{"Permitir", GTK_RESPONSE_ACCEPT}, std::pair{"Bloquear", GTK_RESPONSE_REJECT}})
    gtk_widget_set_focus_on_click(gtk_info_bar_add_button(GTK_INFO_BAR(bar), text, response),
                                  FALSE);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_QUESTION);
  GtkWidget* label = gtk_label_new(kQuestion);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
  // Across the foot of the page, which keeps its size; the find bar keeps the top.
  gtk_widget_set_valign(bar, GTK_ALIGN_END);
  gtk_widget_set_halign(bar, GTK_ALIGN_FILL);
  gtk_widget_show_all(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar)));
  gtk_widget_show_all(gtk_info_bar_get_action_area(GTK_INFO_BAR(bar)));
  connect(bar, "response", on_response, &record);
  connect(bar, "destroy", on_bar_destroy, &record);
  gtk_overlay_add_overlay(GTK_OVERLAY(record.frame), bar);
  record.ask.bar = bar;
  return true;
}

}  // namespace

void show_download_bar(WebViewRecord& record) {
  if (!record.ask.bar && !add_bar(record)) return;
  if (gtk_widget_get_visible(record.ask.bar)) return;
  set_buttons_sensitive(record.ask.bar, FALSE);
  record.ask.arm_timer = add_timeout(kArmDelayMs, on_armed, &record);
  gtk_widget_show(record.ask.bar);
}

void hide_download_bar(WebViewRecord& record) {
  if (record.ask.arm_timer) g_source_remove(record.ask.arm_timer);
  record.ask.arm_timer = 0;
  if (!record.ask.bar || !gtk_widget_get_visible(record.ask.bar)) return;
  // The keys go back to the page if the user had moved them to the bar.
  GtkWidget* top = gtk_widget_get_toplevel(record.ask.bar);
  GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  const bool had_focus = focus && gtk_widget_is_ancestor(focus, record.ask.bar);
  gtk_widget_hide(record.ask.bar);
  if (had_focus && record.view) gtk_widget_grab_focus(GTK_WIDGET(record.view));
}

}  // namespace zunelo::platform::gtk
