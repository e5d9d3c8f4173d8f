// Custom-scheme requests: read into a plain SchemeRequest, answered through a SchemeResponder
// that may run on any thread; the answer is carried to the main thread before it touches the
// engine. A responder dropped unanswered leaves the request pending.

#include <libsoup/soup.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

const char* reason_phrase(int status) {
  const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
  return phrase ? phrase : "OK";
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[16384];
  for (;;) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

Headers read_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value);
  return headers;
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  // The engine reads the body from the answer's own string, not a copy: results run to tens
  // of megabytes.
  const gsize size = response.body.size();
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status),
                                        reason_phrase(response.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

// One request in flight. The engine's request object is only touched on the main thread.
struct Pending {
  GtkBackend* backend;
  WebKitURISchemeRequest* request;  // owned reference
  std::atomic<bool> answered{false};

  ~Pending() {
    auto* backend_ptr = backend;
    auto* req = request;
    backend_ptr->post([req] { g_object_unref(req); });
  }
};

struct SchemeBinding {
  WebViewRecord* record;
  std::string name;
};

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  WebViewRecord* record = binding->record;
  const SchemeHandler* handler = nullptr;
  for (const auto& [name, h] : record->spec.schemes)
    if (name == binding->name) handler = &h;
  if (!handler || !*handler) return;

  SchemeRequest plain;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  plain.method = method ? method : "GET";
  plain.url = webkit_uri_scheme_request_get_uri(request);
  plain.headers = read_headers(request);
  plain.body = read_body(request);

  auto pending = std::make_shared<Pending>();
  pending->backend = record->backend;
  pending->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  SchemeResponder responder = [pending](SchemeResponse response) {
    if (pending->answered.exchange(true)) return;
    pending->backend->post([pending, response = std::move(response)]() mutable {
      finish(pending->request, std::move(response));
    });
  };
  (*handler)(std::move(plain), std::move(responder));
}

}  // namespace

void register_scheme(WebViewRecord& record, const std::string& name) {
  auto* binding = new SchemeBinding{&record, name};
  webkit_web_context_register_uri_scheme(
      record.context, name.c_str(), on_request, binding,
      [](gpointer data) { delete static_cast<SchemeBinding*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(record.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace zunelo::platform::gtk
