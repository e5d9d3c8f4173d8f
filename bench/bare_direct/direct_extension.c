// bare-direct's web-process extension. In every frame's main world it defines
// window.__direct(path, text), which returns a promise and sends the call, with the URL of the
// frame that made it as the engine reports it, over the host's socket (named, with the
// launch's key, in the initialization data). The answers are read on this process's main loop
// (where JavaScriptCore may be touched), and each settles the promise of its call.
//
// As with the shell's extension, each function belongs to one document: a function kept from
// an earlier document of its frame sends nothing, and answers for a frame that has moved on to
// another document are dropped.

#include <errno.h>
#include <glib-unix.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include "direct_wire.h"

G_STATIC_ASSERT(sizeof(gpointer) >= sizeof(guint64));  // call ids are hash table keys

#define DOCUMENT_KEY "bare-direct-document"

// window.__direct: checks its arguments and hands the native function well-formed strings;
// anything else gets the native function's refusal.
static const char wrapper_source[] =
    "(function (native, wellFormed) {"
    "  return function __direct(path, text) {"
    "    if (arguments.length !== 2 || typeof path !== 'string' || typeof text !== 'string')"
    "      return native();"
    "    return native(wellFormed(path), wellFormed(text));"
    "  };"
    "})";

typedef struct {
  WebKitFrame* frame;  // owned reference
  guint document;      // the frame's document number when the function was made
} Caller;

typedef struct {
  JSCValue* resolve;
  JSCValue* reject;
  WebKitFrame* frame;  // owned reference, or NULL before the call is sent
  guint document;
} Pending;

// The channel's state; main thread only.
static int channel = -1;
static guint read_watch;
static guint write_watch;
static DirectReader reader;
static GQueue out = G_QUEUE_INIT;
static gsize out_offset;
static GHashTable* pending;  // call id -> Pending*
static guint64 next_id;

static guint document_number(WebKitFrame* frame) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(frame), DOCUMENT_KEY));
}

static void free_pending(gpointer data) {
  Pending* p = data;
  g_clear_object(&p->resolve);
  g_clear_object(&p->reject);
  g_clear_object(&p->frame);
  g_free(p);
}

static void call_with(JSCValue* function, JSCValue* argument) {
  JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, argument, G_TYPE_NONE);
  g_object_unref(result);
}

static void reject_with(Pending* p, const char* message) {
  JSCValue* reason = jsc_value_new_string(jsc_value_get_context(p->reject), message);
  call_with(p->reject, reason);
  g_object_unref(reason);
}

// The host is gone or broke the protocol: every waiting call fails, and later ones at once.
static void channel_lost(void) {
  if (channel < 0) return;
  if (read_watch) g_source_remove(read_watch);
  if (write_watch) g_source_remove(write_watch);
  read_watch = write_watch = 0;
  close(channel);
  channel = -1;
  direct_reader_reset(&reader);
  g_queue_clear_full(&out, (GDestroyNotify)g_byte_array_unref);
  GHashTable* lost = pending;
  pending = g_hash_table_new_full(NULL, NULL, NULL, free_pending);
  GHashTableIter it;
  gpointer value;
  g_hash_table_iter_init(&it, lost);
  while (g_hash_table_iter_next(&it, NULL, &value)) {
    Pending* p = value;
    if (document_number(p->frame) == p->document) reject_with(p, "the host closed the channel");
  }
  g_hash_table_unref(lost);
}

static gboolean on_writable(gint fd, GIOCondition condition, gpointer data) {
  if (!direct_flush(&out, &out_offset, channel)) {
    write_watch = 0;
    channel_lost();
    return G_SOURCE_REMOVE;
  }
  if (!g_queue_is_empty(&out)) return G_SOURCE_CONTINUE;
  write_watch = 0;
  return G_SOURCE_REMOVE;
}

// Sends now what the socket takes, the rest once it is writable.
static void send_frame(GByteArray* frame) {
  g_queue_push_tail(&out, frame);
  if (write_watch) return;
  if (!direct_flush(&out, &out_offset, channel)) {
    channel_lost();
  } else if (!g_queue_is_empty(&out)) {
    write_watch = g_unix_fd_add(channel, G_IO_OUT, on_writable, NULL);
  }
}

// Settles the call the answer in the reader belongs to, and takes its payload.
static void settle(void) {
  const DirectHeader* h = &reader.header;
  Pending* p = g_hash_table_lookup(pending, GSIZE_TO_POINTER(h->id));
  if (!p) return;
  g_hash_table_steal(pending, GSIZE_TO_POINTER(h->id));
  if (document_number(p->frame) != p->document) {
    free_pending(p);
    return;
  }
  JSCContext* context = jsc_value_get_context(p->resolve);
  const gsize size = reader.payload_size;
  guint8* payload = g_steal_pointer(&reader.payload);
  JSCValue* value;
  if (h->kind == DIRECT_BYTES) {
    // One copy: an ArrayBuffer over memory of ours (jsc_value_new_array_buffer) would need
    // the primitive gigacage off, and the web process aborts rather than allow that.
    value = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
    if (size) memcpy(jsc_value_typed_array_get_data(value, NULL), payload, size);
    g_free(payload);
  } else {
    GBytes* bytes = g_bytes_new_take(payload, size);
    value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
  }
  call_with(h->kind == DIRECT_ERROR ? p->reject : p->resolve, value);
  g_object_unref(value);
  free_pending(p);
}

static gboolean on_readable(gint fd, GIOCondition condition, gpointer data) {
  int got;
  while ((got = direct_read(&reader, channel)) == DIRECT_FRAME) {
    const uint32_t kind = reader.header.kind;
    if (kind != DIRECT_TEXT && kind != DIRECT_BYTES && kind != DIRECT_ERROR) break;
    settle();
    direct_reader_reset(&reader);
  }
  if (got == DIRECT_AGAIN) return G_SOURCE_CONTINUE;
  read_watch = 0;
  channel_lost();
  return G_SOURCE_REMOVE;
}

static void capture(JSCValue* resolve, JSCValue* reject, gpointer data) {
  Pending* p = data;
  p->resolve = g_object_ref(resolve);
  p->reject = g_object_ref(reject);
}

static JSCValue* direct_call(GPtrArray* args, gpointer data) {
  const Caller* caller = data;
  Pending* p = g_new0(Pending, 1);
  JSCValue* promise = jsc_value_new_promise(jsc_context_get_current(), capture, p);
  // A function kept from an earlier document: its promise never settles.
  if (document_number(caller->frame) != caller->document) {
    free_pending(p);
    return promise;
  }
  p->frame = g_object_ref(caller->frame);
  p->document = caller->document;
  if (args->len != 2 || !jsc_value_is_string(g_ptr_array_index(args, 0)) ||
      !jsc_value_is_string(g_ptr_array_index(args, 1))) {
    reject_with(p, "__direct(path, text) takes two strings");
    free_pending(p);
    return promise;
  }
  if (channel < 0) {
    reject_with(p, "no channel to the host");
    free_pending(p);
    return promise;
  }
  // As bytes: a NUL inside a string is part of it.
  GBytes* path = jsc_value_to_string_as_bytes(g_ptr_array_index(args, 0));
  GBytes* text = jsc_value_to_string_as_bytes(g_ptr_array_index(args, 1));
  const gchar* uri = webkit_frame_get_uri(caller->frame);
  if (!uri) uri = "";
  const gsize sizes[] = {g_bytes_get_size(path), strlen(uri), g_bytes_get_size(text)};
  if (sizes[0] + sizes[1] + sizes[2] > DIRECT_MAX_PAYLOAD) {
    reject_with(p, "the call is too big");
    free_pending(p);
  } else {
    const guint64 id = ++next_id;
    g_hash_table_insert(pending, GSIZE_TO_POINTER(id), p);
    GByteArray* frame =
        direct_frame_new(id, DIRECT_CALL, (uint32_t)sizes[0], (uint32_t)sizes[1], sizes[2]);
    guint8* at = direct_frame_payload(frame);
    if (sizes[0]) memcpy(at, g_bytes_get_data(path, NULL), sizes[0]);
    memcpy(at + sizes[0], uri, sizes[1]);
    if (sizes[2]) memcpy(at + sizes[0] + sizes[1], g_bytes_get_data(text, NULL), sizes[2]);
    send_frame(frame);
  }
  g_bytes_unref(text);
  g_bytes_unref(path);
  return promise;
}

static void free_caller(gpointer data) {
  Caller* caller = data;
  g_object_unref(caller->frame);
  g_free(caller);
}

static gboolean of_frame(gpointer key, gpointer value, gpointer frame) {
  return ((Pending*)value)->frame == frame;
}

static void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page,
                                     WebKitFrame* frame, gpointer data) {
  const guint document = document_number(frame) + 1;
  g_object_set_data(G_OBJECT(frame), DOCUMENT_KEY, GUINT_TO_POINTER(document));
  // Answers to the previous document's calls would be dropped anyway.
  g_hash_table_foreach_remove(pending, of_frame, frame);

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  Caller* caller = g_new(Caller, 1);
  caller->frame = g_object_ref(frame);
  caller->document = document;
  JSCValue* native = jsc_value_new_function_variadic(context, "__direct", G_CALLBACK(direct_call),
                                                     caller, free_caller, JSC_TYPE_VALUE);
  // The strings reach the native function well formed (an unpaired surrogate becomes U+FFFD,
  // as a fetch body's does): its UTF-8 conversion would stop at the first one. Built before
  // any script of the document runs, from built-ins the page has not touched yet.
  JSCValue* make = jsc_context_evaluate(context, wrapper_source, -1);
  JSCValue* well_formed = jsc_context_evaluate(
      context, "Function.prototype.call.bind(String.prototype.toWellFormed)", -1);
  JSCValue* function = jsc_value_function_call(make, JSC_TYPE_VALUE, native, JSC_TYPE_VALUE,
                                               well_formed, G_TYPE_NONE);
  jsc_context_set_value(context, "__direct", function);
  g_object_unref(function);
  g_object_unref(well_formed);
  g_object_unref(make);
  g_object_unref(native);
  g_object_unref(context);
}

static int connect_channel(const char* path) {
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (strlen(path) >= sizeof address.sun_path) return -1;
  strcpy(address.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0 ||
      !g_unix_set_fd_nonblocking(fd, TRUE, NULL)) {
    close(fd);
    return -1;
  }
  return fd;
}

G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                    const GVariant* data) {
  pending = g_hash_table_new_full(NULL, NULL, NULL, free_pending);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), NULL);
  const char* path = NULL;
  const char* key = NULL;
  GVariant* init = (GVariant*)data;
  if (!init || !g_variant_is_of_type(init, G_VARIANT_TYPE("(ss)"))) return;
  g_variant_get(init, "(&s&s)", &path, &key);
  channel = connect_channel(path);
  if (channel < 0) {
    g_warning("bare-direct: no channel at %s: %s", path, g_strerror(errno));
    return;
  }
  read_watch = g_unix_fd_add(channel, G_IO_IN | G_IO_HUP | G_IO_ERR, on_readable, NULL);
  const gsize size = strlen(key);
  GByteArray* hello = direct_frame_new(0, DIRECT_HELLO, 0, 0, size);
  memcpy(direct_frame_payload(hello), key, size);
  send_frame(hello);
}
