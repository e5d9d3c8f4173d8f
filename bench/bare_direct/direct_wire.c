/*
 * Moves frames over a non-blocking stream socket, whose reads and writes may stop at any byte.
 * DirectReader remembers how much of the header and payload is in, and the queue with its offset
 * how much of the head frame is out, so a later call resumes there. After a whole frame the reader
 * must be reset, or the next read reports the same frame again.
 */
#include "direct_wire.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

static gsize payload_size(const DirectHeader* h) {
  // Widened first, since path_size + uri_size alone would wrap at 32 bits.
  return (gsize)h->path_size + h->uri_size + h->body_size;
}

void direct_reader_reset(DirectReader* r) {
  g_free(r->payload);
  memset(r, 0, sizeof *r);
}

// recv until the buffer is full: 1 when it is, 0 when the socket has no more, -1 when closed.
static int fill(int fd, void* buffer, gsize size, gsize* have) {
  while (*have < size) {
    const ssize_t n = recv(fd, (guint8*)buffer + *have, size - *have, 0);
    if (n > 0) {
      *have += (gsize)n;
    } else if (n == 0) {
      return -1;
    } else if (errno == EINTR) {
      continue;
    } else {
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }
  return 1;
}

int direct_read(DirectReader* r, int fd) {
  if (r->header_have < sizeof r->header) {
    const int got = fill(fd, &r->header, sizeof r->header, &r->header_have);
    if (got <= 0) return got < 0 ? DIRECT_CLOSED : DIRECT_AGAIN;
    r->payload_size = payload_size(&r->header);
    // body_size is also checked alone because the sum can wrap: 2^64 - 1 plus a path_size of 1
    // gives 0.
    if (r->header.body_size > DIRECT_MAX_PAYLOAD || r->payload_size > DIRECT_MAX_PAYLOAD)
      return DIRECT_CLOSED;
    r->payload = g_malloc(r->payload_size ? r->payload_size : 1);
  }
  // With an empty payload this returns 1 without calling recv.
  const int got = fill(fd, r->payload, r->payload_size, &r->payload_have);
  if (got < 0) return DIRECT_CLOSED;
  return got ? DIRECT_FRAME : DIRECT_AGAIN;
}

GByteArray* direct_frame_new(uint64_t id, uint32_t kind, uint32_t path_size, uint32_t uri_size,
                             uint64_t body_size) {
  const DirectHeader header = {id, kind, path_size, uri_size, 0, body_size};
  GByteArray* frame = g_byte_array_sized_new((guint)(sizeof header + payload_size(&header)));
  g_byte_array_append(frame, (const guint8*)&header, sizeof header);
  // The added bytes are uninitialised until the caller fills them.
  g_byte_array_set_size(frame, (guint)(sizeof header + payload_size(&header)));
  return frame;
}

guint8* direct_frame_payload(GByteArray* frame) {
  return frame->data + sizeof(DirectHeader);
}

gboolean direct_flush(GQueue* out, gsize* offset, int fd) {
  while (!g_queue_is_empty(out)) {
    GByteArray* frame = g_queue_peek_head(out);
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
    const ssize_t n = send(fd, frame->data + *offset, frame->len - *offset, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    *offset += (gsize)n;
    if (*offset == frame->len) {
      g_byte_array_unref(g_queue_pop_head(out));
      *offset = 0;
    }
  }
  return TRUE;
}
