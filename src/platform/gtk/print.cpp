// Printing: Ctrl+P and the page's window.print() open the engine's print dialog over the
// window. The choices of the last print (the receipt printer, its paper) are offered again for
// the next one while the program runs.

#include <utility>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

void run_dialog(WebViewRecord& record, WebKitPrintOperation* operation) {
  if (record.print_settings)
    webkit_print_operation_set_print_settings(operation, record.print_settings.get());
  GtkWidget* toplevel = record.view ? gtk_widget_get_toplevel(GTK_WIDGET(record.view)) : nullptr;
  GtkWindow* parent = toplevel && GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  // Modal: returns once the dialog is closed; the loop keeps running meanwhile.
  if (webkit_print_operation_run_dialog(operation, parent) != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
    return;
  GtkPrintSettings* chosen = webkit_print_operation_get_print_settings(operation);
  if (!chosen) return;
  record.print_settings.reset(gtk_print_settings_copy(chosen));
}

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, WebViewRecord* record) {
  run_dialog(*record, operation);
  return TRUE;
}

}  // namespace

void connect_printing(WebViewRecord& record) {
  connect(record.view, "print", on_print, &record);
}

void print_page(WebViewRecord& record) {
  if (!record.view) return;
  const GObjectPtr<WebKitPrintOperation> operation(webkit_print_operation_new(record.view));
  run_dialog(record, operation.get());
}

}  // namespace zunelo::platform::gtk
