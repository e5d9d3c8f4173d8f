// Custom-scheme requests: read into a plain SchemeRequest, answered through a SchemeResponder
// that may run on any thread; the answer is carried to the main thread before it touches the
// engine.
//
// A page chooses the size of a request's body. It is read without stalling the loop: a first
// part at once (the whole of every usual call), the rest a chunk per loop turn at idle
// priority, so that drawing and input go first, and never past the scheme's limit. Requests of
// one scheme are handed over in the order they came, each once its body is read.

#include "platform/scheme.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

// Read at once, on arrival: calls are small records.
constexpr std::size_t kFirstRead = 64 * 1024;
// Read per loop turn after that: a copy of well under a millisecond.
constexpr std::size_t kChunkRead = 1024 * 1024;

const char* reason_phrase(int status) {
  const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
  return phrase ? phrase : "OK";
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
  const GBytesPtr bytes(
      g_bytes_new_with_free_func(body->data(), size, delete_as<std::string>, body));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectPtr<WebKitURISchemeResponse> answer(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response.status),
                                        reason_phrase(response.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(answer.get(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer.get());
}

// One request handed to its handler and not yet answered. The engine's request object is
// only touched on the main thread.
struct Pending {
  GtkBackend* backend;
  GObjectPtr<WebKitURISchemeRequest> request;
  std::atomic<bool> answered{false};

  ~Pending() {
    // Handed to the main thread inside the task, which owns it: a task the ended loop drops
    // still lets the request go. Kept, it would keep the engine's context, and with it the
    // network process and the profile, to the end of the wait for the engine.
    auto owned = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(request));
    const bool released = answered.load();
    backend->post([owned, released] {
      // Unanswered, the engine would keep the request, and all it holds, for the page's life.
      if (!released) {
        const GErrorPtr error(
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the request was not answered"));
        webkit_uri_scheme_request_finish_error(owned->get(), error.get());
      }
    });
  }
};

// One request from its arrival to its hand-over, while its body is read.
struct Incoming {
  GObjectPtr<WebKitURISchemeRequest> request;
  GObjectPtr<GInputStream> stream;  // while reading
  GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  SchemeRequest plain;
  std::optional<SchemeResponse> screened;  // answered before its body was read
  std::size_t limit = 0;
  std::size_t size = 0;  // bytes of plain.body read so far
  bool started = false;
  bool complete = false;
};

struct SchemeBinding {
  // Made by make_shared, whose parentheses clang before 16 cannot turn into an aggregate.
  SchemeBinding(WebViewRecord* record, std::string name) : record(record), name(std::move(name)) {}

  WebViewRecord* record;
  std::string name;
  std::deque<std::shared_ptr<Incoming>> queue;  // arrival order; the front is being read

  ~SchemeBinding() {
    for (const auto& incoming : queue) g_cancellable_cancel(incoming->cancellable.get());
  }
};

void serve_queue(const std::shared_ptr<SchemeBinding>& binding);

const CustomScheme* find_scheme(const SchemeBinding& binding) {
  for (const auto& scheme : binding.record->spec.schemes)
    if (scheme.name == binding.name) return &scheme;
  return nullptr;
}

void end_body(Incoming& in, bool too_long) {
  in.complete = true;
  in.plain.body.resize(too_long ? 0 : in.size);
  if (too_long) in.plain.body.shrink_to_fit();
  in.plain.body_too_long = too_long;
  in.stream.reset();
}

// Room for the next read: never past limit + 1 bytes, which tells a longer body apart.
char* reserve(Incoming& in, std::size_t want) {
  const std::size_t room = std::min(want, in.limit + 1 - in.size);
  in.plain.body.resize(in.size + room);
  return in.plain.body.data() + in.size;
}

// After `read` more bytes (0: the end, < 0: a failed read); false while the body is still
// being read.
bool take(Incoming& in, gssize read) {
  if (read <= 0) {
    // A body cut short is not passed on as if whole.
    in.plain.body_unreadable = read < 0;
    end_body(in, false);
    return true;
  }
  in.size += static_cast<std::size_t>(read);
  if (in.size > in.limit) {
    end_body(in, true);
    return true;
  }
  return false;
}

struct ChunkRead {
  std::weak_ptr<SchemeBinding> binding;
  std::shared_ptr<Incoming> incoming;
};

void read_chunk(const std::shared_ptr<SchemeBinding>& binding, const std::shared_ptr<Incoming>& in);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  // GIO fixes a read callback's signature: the read it was started with comes untyped.
  std::unique_ptr<ChunkRead> read(static_cast<ChunkRead*>(data));
  GErrorPtr error;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, out(error));
  const bool cancelled = error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
  auto binding = read->binding.lock();
  if (cancelled || !binding) return;
  if (take(*read->incoming, n)) {
    serve_queue(binding);
  } else {
    read_chunk(binding, read->incoming);
  }
}

void read_chunk(const std::shared_ptr<SchemeBinding>& binding,
                const std::shared_ptr<Incoming>& in) {
  // Room for the longest body at once (pages are only touched as they are written): growing
  // a chunk at a time would copy the body over and over and hold two copies while it does.
  if (in->plain.body.capacity() <= in->limit) in->plain.body.reserve(in->limit + 1);
  char* into = reserve(*in, kChunkRead);
  const gsize count = in->plain.body.size() - in->size;
  g_input_stream_read_async(in->stream.get(), into, count, G_PRIORITY_DEFAULT_IDLE,
                            in->cancellable.get(), on_chunk, new ChunkRead{binding, in});
}

// Reads what can be read at once; true when the body is complete.
bool start_body(const std::shared_ptr<SchemeBinding>& binding,
                const std::shared_ptr<Incoming>& in) {
  in->started = true;
  // The engine's body reader is only asked for a body the scheme wants: some bodies (a Blob
  // the page built) crash it, and a request answered from its headers alone needs none.
  if (const CustomScheme* scheme = find_scheme(*binding); scheme && scheme->screen) {
    in->screened = scheme->screen(in->plain);
    if (in->screened) {
      end_body(*in, false);
      return true;
    }
  }
  if (in->limit == 0) {
    // The scheme takes no body: it is never looked at.
    end_body(*in, false);
    return true;
  }
  in->stream.reset(webkit_uri_scheme_request_get_http_body(in->request.get()));
  if (!in->stream) {
    end_body(*in, false);
    return true;
  }
  while (in->size < kFirstRead) {
    char* into = reserve(*in, kFirstRead - in->size);
    const gsize count = in->plain.body.size() - in->size;
    const gssize n =
        g_input_stream_read(in->stream.get(), into, count, in->cancellable.get(), nullptr);
    if (take(*in, n)) return true;
  }
  read_chunk(binding, in);
  return false;
}

void hand_over(const SchemeBinding& binding, std::shared_ptr<Incoming> in) {
  WebViewRecord* record = binding.record;
  if (in->screened) {
    finish(in->request.get(), std::move(*in->screened));
    return;
  }
  const CustomScheme* scheme = find_scheme(binding);
  const SchemeHandler* handler = scheme ? &scheme->handler : nullptr;
  auto pending = std::make_shared<Pending>();
  pending->backend = record->backend;
  pending->request = take_ref(in->request.get());
  if (!handler || !*handler) return;  // answered as failed by Pending
  SchemeResponder responder = [pending](SchemeResponse response) {
    if (pending->answered.exchange(true)) return;
    pending->backend->post([pending, response = std::move(response)]() mutable {
      finish(pending->request.get(), std::move(response));
    });
  };
  (*handler)(std::move(in->plain), std::move(responder));
}

// Hands over every request at the front whose body is read, and starts reading the next.
void serve_queue(const std::shared_ptr<SchemeBinding>& binding) {
  while (!binding->queue.empty()) {
    std::shared_ptr<Incoming> front = binding->queue.front();
    if (!front->complete && (front->started || !start_body(binding, front))) return;
    binding->queue.pop_front();
    hand_over(*binding, std::move(front));
  }
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  // The engine fixes a scheme handler's signature: its binding comes untyped.
  const auto& binding = *static_cast<std::shared_ptr<SchemeBinding>*>(data);
  auto in = std::make_shared<Incoming>();
  in->request = take_ref(request);
  if (const CustomScheme* scheme = find_scheme(*binding)) in->limit = scheme->body_limit;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  in->plain.method = method ? method : "GET";
  in->plain.url = webkit_uri_scheme_request_get_uri(request);
  in->plain.headers = read_headers(request);
  binding->queue.push_back(std::move(in));
  serve_queue(binding);
}

}  // namespace

void register_scheme(WebViewRecord& record, const std::string& name) {
  auto* binding =
      new std::shared_ptr<SchemeBinding>(std::make_shared<SchemeBinding>(&record, name));
  webkit_web_context_register_uri_scheme(record.context.get(), name.c_str(), on_request, binding,
                                         delete_as<std::shared_ptr<SchemeBinding>>);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(record.context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
}

}  // namespace zunelo::platform::gtk
