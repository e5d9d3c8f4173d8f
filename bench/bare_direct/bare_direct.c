// bare-direct URL: bare-window plus a channel of its own between page and host that leaves the
// engine's IPC out of a call. Its web-process extension (direct_extension.c) defines
// window.__direct(path, text) in every frame and carries each call, with the URL of the frame
// that made it, over a Unix socket to this process; one thread of ours answers every call,
// never the GTK main loop. The socket lives in a private folder (0700) under the runtime
// directory, and a connection must first present the key made for this launch: both reach
// the extension as its initialization data. The paths answer like bare-echo's scheme:
//
//   /echo      the text itself (a string)
//   /big/N     a JSON string of N bytes (quotes not counted)
//   /raw/N     N raw bytes (a Uint8Array)
//   /origin    the URL of the calling frame as the extension reported it
//   /calls     how many calls the web process sent before this one, as a decimal string
//
// and any other path rejects the call's promise with "unknown path".

#define _GNU_SOURCE  // accept4, struct ucred

#include <errno.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "direct_wire.h"

typedef struct {
  int fd;
  gboolean keyed;  // has presented the key
  guint64 calls;   // calls received so far
  DirectReader reader;
  GQueue out;  // GByteArray frames to send
  gsize out_offset;
} Connection;

static char launch_key[DIRECT_KEY_SIZE + 1];

static void make_key(void) {
  guint8 raw[DIRECT_KEY_SIZE / 2];
  if (getrandom(raw, sizeof raw, 0) != (ssize_t)sizeof raw) g_error("getrandom failed");
  for (gsize i = 0; i < sizeof raw; ++i) g_snprintf(launch_key + 2 * i, 3, "%02x", raw[i]);
}

static gboolean key_matches(const guint8* data, gsize size) {
  if (size != DIRECT_KEY_SIZE) return FALSE;
  guint8 diff = 0;
  for (gsize i = 0; i < size; ++i) diff |= data[i] ^ (guint8)launch_key[i];
  return diff == 0;
}

// N from "/big/N" or "/raw/N", or -1 when the path is not that prefix.
static gssize sized_path(const char* path, gsize length, const char* prefix) {
  const gsize n = strlen(prefix);
  if (length <= n || memcmp(path, prefix, n) != 0) return -1;
  char digits[24] = {0};
  if (length - n >= sizeof digits) return -1;
  memcpy(digits, path + n, length - n);
  return (gssize)g_ascii_strtoull(digits, NULL, 10);
}

static GByteArray* answer_with(uint64_t id, uint32_t kind, const void* body, gsize size) {
  GByteArray* frame = direct_frame_new(id, kind, 0, 0, size);
  if (size) memcpy(direct_frame_payload(frame), body, size);
  return frame;
}

static gboolean path_is(const char* path, gsize length, const char* name) {
  return length == strlen(name) && memcmp(path, name, length) == 0;
}

static GByteArray* answer(const DirectHeader* call, const guint8* payload, guint64 before) {
  const char* path = (const char*)payload;
  const guint8* uri = payload + call->path_size;
  const guint8* body = uri + call->uri_size;
  gssize n;
  if (path_is(path, call->path_size, "/echo"))
    return answer_with(call->id, DIRECT_TEXT, body, call->body_size);
  if (path_is(path, call->path_size, "/origin"))
    return answer_with(call->id, DIRECT_TEXT, uri, call->uri_size);
  if (path_is(path, call->path_size, "/calls")) {
    char count[24];
    const int size = g_snprintf(count, sizeof count, "%" G_GUINT64_FORMAT, before);
    return answer_with(call->id, DIRECT_TEXT, count, (gsize)size);
  }
  if ((n = sized_path(path, call->path_size, "/big/")) >= 0 && n <= DIRECT_MAX_PAYLOAD - 2) {
    GByteArray* frame = direct_frame_new(call->id, DIRECT_TEXT, 0, 0, (gsize)n + 2);
    guint8* text = direct_frame_payload(frame);
    text[0] = '"';
    memset(text + 1, 'x', (gsize)n);
    text[n + 1] = '"';
    return frame;
  }
  if ((n = sized_path(path, call->path_size, "/raw/")) >= 0 && n <= DIRECT_MAX_PAYLOAD) {
    GByteArray* frame = direct_frame_new(call->id, DIRECT_BYTES, 0, 0, (gsize)n);
    guint8* data = direct_frame_payload(frame);
    for (gssize i = 0; i < n; ++i) data[i] = (guint8)i;
    return frame;
  }
  static const char unknown[] = "unknown path";
  return answer_with(call->id, DIRECT_ERROR, unknown, sizeof unknown - 1);
}

// Handles what the connection has sent; FALSE once it is to be closed.
static gboolean receive(Connection* c) {
  int got;
  while ((got = direct_read(&c->reader, c->fd)) == DIRECT_FRAME) {
    const DirectHeader* h = &c->reader.header;
    const guint8* payload = c->reader.payload;
    if (!c->keyed) {
      c->keyed = h->kind == DIRECT_HELLO && key_matches(payload, c->reader.payload_size);
      if (!c->keyed) return FALSE;
    } else if (h->kind == DIRECT_CALL) {
      g_queue_push_tail(&c->out, answer(h, payload, c->calls++));
    } else {
      return FALSE;
    }
    direct_reader_reset(&c->reader);
  }
  return got == DIRECT_AGAIN && direct_flush(&c->out, &c->out_offset, c->fd);
}

static void close_connection(Connection* c) {
  close(c->fd);
  direct_reader_reset(&c->reader);
  g_queue_clear_full(&c->out, (GDestroyNotify)g_byte_array_unref);
  g_free(c);
}

static void accept_connection(int listener, GPtrArray* connections) {
  const int fd = accept4(listener, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  // Only processes of our own user; the key then tells ours from the others.
  struct ucred peer;
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
    close(fd);
    return;
  }
  Connection* c = g_new0(Connection, 1);
  c->fd = fd;
  g_queue_init(&c->out);
  g_ptr_array_add(connections, c);
}

// The channel's one thread: every web process's connection, read and answered with poll().
static gpointer serve(gpointer data) {
  const int listener = GPOINTER_TO_INT(data);
  GPtrArray* connections = g_ptr_array_new();
  GArray* polled = g_array_new(FALSE, FALSE, sizeof(struct pollfd));
  for (;;) {
    g_array_set_size(polled, 0);
    const struct pollfd head = {listener, POLLIN, 0};
    g_array_append_val(polled, head);
    for (guint i = 0; i < connections->len; ++i) {
      const Connection* c = g_ptr_array_index(connections, i);
      const struct pollfd p = {c->fd, (short)(POLLIN | (c->out.length ? POLLOUT : 0)), 0};
      g_array_append_val(polled, p);
    }
    if (poll((struct pollfd*)polled->data, polled->len, -1) < 0) {
      if (errno == EINTR) continue;
      g_error("poll: %s", g_strerror(errno));
    }
    const struct pollfd* ready = (const struct pollfd*)polled->data;
    // From the end, so that removing one moves an entry already handled.
    for (guint i = connections->len; i-- > 0;) {
      Connection* c = g_ptr_array_index(connections, i);
      const short events = ready[i + 1].revents;
      gboolean alive = TRUE;
      if (events & (POLLIN | POLLHUP | POLLERR)) alive = receive(c);
      if (alive && (events & POLLOUT)) alive = direct_flush(&c->out, &c->out_offset, c->fd);
      if (!alive) {
        close_connection(c);
        g_ptr_array_remove_index_fast(connections, i);
      }
    }
    if (ready[0].revents & POLLIN) accept_connection(listener, connections);
  }
  return NULL;
}

// Listens on DIR/channel in a fresh private folder of the runtime directory; returns the path.
static char* listen_channel(int* listener) {
  char* dir = g_build_filename(g_get_user_runtime_dir(), "bare-direct-XXXXXX", NULL);
  if (!g_mkdtemp(dir)) g_error("no private folder: %s", g_strerror(errno));
  char* path = g_build_filename(dir, "channel", NULL);
  g_free(dir);
  struct sockaddr_un address = {.sun_family = AF_UNIX};
  if (strlen(path) >= sizeof address.sun_path) g_error("socket path too long: %s", path);
  strcpy(address.sun_path, path);
  *listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (*listener < 0 || bind(*listener, (struct sockaddr*)&address, sizeof address) != 0 ||
      listen(*listener, 16) != 0)
    g_error("socket %s: %s", path, g_strerror(errno));
  return path;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) {
    fprintf(stderr, "usage: bare-direct URL\n");
    return 2;
  }
  make_key();
  int listener;
  char* path = listen_channel(&listener);
  g_thread_unref(g_thread_new("direct-channel", serve, GINT_TO_POINTER(listener)));

  // The extension sits in a folder of its own beside the executable.
  char* exe = g_file_read_link("/proc/self/exe", NULL);
  char* bin = g_path_get_dirname(exe);
  char* extensions = g_build_filename(bin, "direct-extension", NULL);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_web_extensions_directory(context, extensions);
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(ss)", path, launch_key));
  g_free(extensions);
  g_free(bin);
  g_free(exe);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();

  unlink(path);
  char* dir = g_path_get_dirname(path);
  rmdir(dir);
  g_free(dir);
  g_free(path);
  return 0;
}
