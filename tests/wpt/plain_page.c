// wpt-plain-page [--allow ORIGIN] URL: a GtkWindow holding a WebKitWebView that loads URL, with
// the engine's own Notification. It answers what a page asks of its user as a user who says yes
// would: a notification permission request is allowed, every other one denied, and script
// dialogs (alert, confirm, prompt) are dismissed at once, their text on standard error, so that
// no page waits for a click. The engine asks only for a request made while the page handles a
// user's input; one made outside it is denied without asking. --allow starts with notifications
// already allowed for ORIGIN, as after the user allowed the site once: the permission reads
// "granted" from the start and every request is granted. The web-platform-tests runner
// (run.py) compares Zunelo with this. Exits when the window closes, 3 when the web process dies.

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                      gpointer data) {
  (void)view;
  (void)data;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  (void)view;
  (void)data;
  fprintf(stderr, "dialog: %s\n", webkit_script_dialog_get_message(dialog));
  return TRUE;
}

static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                      gpointer data) {
  (void)view;
  (void)data;
  fprintf(stderr, "web process terminated (%d)\n", (int)reason);
  exit(3);
}

// The context asks for the permissions it starts with when it starts its first web process.
static void on_initialize_notification_permissions(WebKitWebContext* context, gpointer origin) {
  GList* allowed = g_list_append(NULL, webkit_security_origin_new_for_uri(origin));
  webkit_web_context_initialize_notification_permissions(context, allowed, NULL);
  g_list_free_full(allowed, (GDestroyNotify)webkit_security_origin_unref);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* allow = NULL;
  if (argc == 4 && strcmp(argv[1], "--allow") == 0) {
    allow = argv[2];
  } else if (argc != 2) {
    fprintf(stderr, "usage: wpt-plain-page [--allow ORIGIN] URL\n");
    return 2;
  }
  const char* url = argv[argc - 1];
  if (allow) {
    g_signal_connect(webkit_web_context_get_default(), "initialize-notification-permissions",
                     G_CALLBACK(on_initialize_notification_permissions), (gpointer)allow);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), NULL);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), NULL);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
