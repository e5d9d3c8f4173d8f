// bare-scheme-server DIR URL: a GtkWindow holding a WebKitWebView that serves DIR's files,
// uncompressed, under the custom scheme "bare" (bare://localhost/PATH), and loads URL. The
// baseline the app-origin load benchmark compares with. Exits when the window closes.

#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* content_type(const char* path) {
  const char* dot = strrchr(path, '.');
  if (dot && strcmp(dot, ".js") == 0) return "text/javascript";
  if (dot && strcmp(dot, ".css") == 0) return "text/css";
  return "text/html";
}

static void serve(WebKitURISchemeRequest* request, gpointer user_data) {
  const char* dir = user_data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || strcmp(path, "/") == 0 || path[0] == '\0') path = "/index.html";
  char* file = g_build_filename(dir, path, NULL);
  gchar* contents = NULL;
  gsize length = 0;
  GError* error = NULL;
  if (strstr(path, "..") || !g_file_get_contents(file, &contents, &length, &error)) {
    GError* failure = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, path);
    webkit_uri_scheme_request_finish_error(request, failure);
    g_error_free(failure);
    g_clear_error(&error);
    g_free(file);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, (gssize)length, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)length);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, content_type(path));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(file);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    g_printerr("usage: bare-scheme-server DIR URL\n");
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, argv[1], NULL);
  // Registered as the shell registers its schemes, so that both pages run under the same rules.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[2]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
