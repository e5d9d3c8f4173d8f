// The error dialogs shown when the program cannot open its window: the browser engine cannot
// be loaded, or the profile is in use. This module links GTK only, so it still works on a
// machine that lacks WebKitGTK.

#include "platform/error_dialog.hpp"

#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/glib_owner.hpp"
#include "platform/module_entry.hpp"

namespace {

std::string escape(const std::string& text) {
  const zunelo::platform::gtk::GCharPtr escaped(g_markup_escape_text(text.c_str(), -1));
  return escaped.get();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int zunelo_show_error_dialog(
    const zunelo::platform::ErrorDialog* dialog) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", "");
  gtk_window_set_title(GTK_WINDOW(widget), dialog->title.c_str());
  // GTK 3.24 message dialogs show no icon by default; the error icon tells the user at once.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(widget), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(icon);
  const std::string link = escape(dialog->link);
  const std::string anchor = link.empty() ? "" : "<a href=\"" + link + "\">" + link + "</a>";
  const std::string markup =
      escape(dialog->text_before_link) + anchor + escape(dialog->text_after_link);
  gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(widget), markup.c_str());
  // Links open with the desktop's default handler (GtkLabel's own activate-link behaviour).
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(widget));  // OK, Esc and the close button all end it
  gtk_widget_destroy(widget);
  while (gtk_events_pending()) gtk_main_iteration();
  return 0;
}
