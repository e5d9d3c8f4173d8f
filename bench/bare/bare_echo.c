// bare-echo URL: bare-window plus a custom scheme "echo" (secure, CORS-enabled) whose handler
// answers a POST with its own body as application/json (a POST to echo://localhost/null gets
// "null" instead, for one-way uploads), and an OPTIONS preflight with an empty 200: the
// engine's own limit for a request/response round trip through a custom scheme. It also
// registers a script message handler "echo" that answers each message by evaluating
// window.__echoReply(message) in the page: the engine's limit for a message-and-script round
// trip.

#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static GBytes* read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  GByteArray* body = g_byte_array_new();
  if (stream) {
    guint8 buffer[16384];
    gssize n;
    while ((n = g_input_stream_read(stream, buffer, sizeof buffer, NULL, NULL)) > 0)
      g_byte_array_append(body, buffer, (guint)n);
    g_object_unref(stream);
  }
  return g_byte_array_free_to_bytes(body);
}

static void on_echo(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  GBytes* body = g_strcmp0(method, "POST") == 0 ? read_body(request) : g_bytes_new(NULL, 0);
  if (g_strcmp0(method, "POST") == 0 &&
      g_strcmp0(webkit_uri_scheme_request_get_path(request), "/null") == 0) {
    g_bytes_unref(body);
    body = g_bytes_new_static("null", 4);
  }
  gsize size = g_bytes_get_size(body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", "application/json");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* message,
                       gpointer view) {
  (void)manager;
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  char* script = g_strconcat("window.__echoReply(", text, ")", NULL);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script, -1, NULL, NULL, NULL, NULL,
                                      NULL);
  g_free(script);
  g_free(text);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: bare-echo URL\n");
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "echo", on_echo, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "echo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "echo");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "echo");
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "user-content-manager", content, NULL);
  g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_message), view);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
