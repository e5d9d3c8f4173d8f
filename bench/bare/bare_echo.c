// bare-echo URL: bare-window plus the three ways a page can reach the host in this engine, each
// as light as it can be, so that the benchmarks can set the shell's paths against the engine's
// own limits:
//
// - a custom scheme "echo" (secure, CORS-enabled): a POST is answered with its own body as
//   application/json (a POST to echo://localhost/null gets "null", for one-way uploads), a
//   POST to echo://localhost/big/N with a JSON string of N bytes and one to
//   echo://localhost/raw/N with N raw bytes made by the host; any other method (the OPTIONS
//   preflight) gets an empty 200. The limit of a request/response round trip.
// - a script message handler "echo" that answers each message by evaluating
//   window.__echoReply(message) in the page: the limit of a message-and-script round trip
//   (the shell's message channel, and the way a host reaches page listeners).
// - a script message handler "reply" registered with a reply: the message's promise resolves
//   to the message itself, or to a string of N bytes for {big: N}. The fastest page-to-host
//   round trip the engine offers. It has no binary path: a typed array given as the reply
//   reaches the page as a plain object with one member per byte.

#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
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

// N from "/big/N" or "/raw/N", or -1 when the path is not that prefix.
static gssize sized_path(const char* path, const char* prefix) {
  if (!path || !g_str_has_prefix(path, prefix)) return -1;
  return (gssize)g_ascii_strtoull(path + strlen(prefix), NULL, 10);
}

// A JSON string of n bytes: "xx...x" (the quotes are not counted).
static GBytes* json_string(gsize n) {
  char* text = g_malloc(n + 2);
  text[0] = '"';
  memset(text + 1, 'x', n);
  text[n + 1] = '"';
  return g_bytes_new_take(text, n + 2);
}

static GBytes* raw_bytes(gsize n) {
  guint8* data = g_malloc(n ? n : 1);
  for (gsize i = 0; i < n; ++i) data[i] = (guint8)i;
  return g_bytes_new_take(data, n);
}

static void on_echo(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const gboolean post = g_strcmp0(method, "POST") == 0;
  const char* type = "application/json";
  GBytes* body = post ? read_body(request) : g_bytes_new(NULL, 0);
  gssize n;
  if (post && g_strcmp0(path, "/null") == 0) {
    g_bytes_unref(body);
    body = g_bytes_new_static("null", 4);
  } else if (post && (n = sized_path(path, "/big/")) >= 0) {
    g_bytes_unref(body);
    body = json_string((gsize)n);
  } else if (post && (n = sized_path(path, "/raw/")) >= 0) {
    g_bytes_unref(body);
    body = raw_bytes((gsize)n);
    type = "application/octet-stream";
  }
  gsize size = g_bytes_get_size(body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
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

// The number under `key` when value is an object that has it, or -1.
static gssize size_property(JSCValue* value, const char* key) {
  if (!jsc_value_is_object(value) || !jsc_value_object_has_property(value, key)) return -1;
  JSCValue* n = jsc_value_object_get_property(value, key);
  const gssize size = jsc_value_is_number(n) ? (gssize)jsc_value_to_double(n) : -1;
  g_object_unref(n);
  return size;
}

static gboolean on_reply_message(WebKitUserContentManager* manager, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  JSCContext* context = jsc_value_get_context(value);
  gssize n;
  if ((n = size_property(value, "big")) >= 0) {
    char* text = g_malloc((gsize)n + 1);
    memset(text, 'x', (gsize)n);
    text[n] = '\0';
    JSCValue* answer = jsc_value_new_string(context, text);
    g_free(text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else {
    webkit_script_message_reply_return_value(reply, value);
  }
  return TRUE;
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
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "reply", NULL);
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                 "user-content-manager", content, NULL);
  g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_message), view);
  g_signal_connect(content, "script-message-with-reply-received::reply",
                   G_CALLBACK(on_reply_message), NULL);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
