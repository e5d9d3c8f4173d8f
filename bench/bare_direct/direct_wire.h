// The frames of bare-direct's channel, shared by the host and its web-process extension. Both
// ends run on one machine, so numbers travel in native byte order.
//
// Every frame is a header, then the path, the calling frame's URL and the body. The extension
// first sends a hello whose body is the per-launch key (DIRECT_KEY_SIZE hex digits), then one
// call frame per call; the host answers each call with one frame of the same id whose kind says
// what the body is.

#ifndef BENCH_BARE_DIRECT_WIRE_H
#define BENCH_BARE_DIRECT_WIRE_H

#include <glib.h>
#include <stdint.h>

#define DIRECT_KEY_SIZE 64
// Larger frames close the channel: neither end buffers without bound.
#define DIRECT_MAX_PAYLOAD (64u * 1024 * 1024)

enum DirectKind {
  DIRECT_HELLO = 0,  // extension to host, first: the body is the key
  DIRECT_CALL = 1,   // extension to host
  DIRECT_TEXT = 2,   // the promise resolves to the body as a string
  DIRECT_BYTES = 3,  // ... to the body as a Uint8Array
  DIRECT_ERROR = 4,  // ... is rejected with the body as the message
};

typedef struct {
  uint64_t id;
  uint32_t kind;
  uint32_t path_size;  // answers: 0
  uint32_t uri_size;   // answers: 0
  uint32_t reserved;
  uint64_t body_size;
} DirectHeader;

// One frame being read from a non-blocking socket.
typedef struct {
  DirectHeader header;
  gsize header_have;
  guint8* payload;  // path, URL and body, g_malloc'ed once the header is in
  gsize payload_size;
  gsize payload_have;
} DirectReader;

enum { DIRECT_AGAIN = 0, DIRECT_FRAME = 1, DIRECT_CLOSED = -1 };

// Reads what fd has into r: DIRECT_FRAME once a whole frame is in (take its payload, then call
// direct_reader_reset), DIRECT_AGAIN when fd has nothing more for now, DIRECT_CLOSED when the
// peer closed the channel, failed or sent a frame over DIRECT_MAX_PAYLOAD.
int direct_read(DirectReader* r, int fd);
void direct_reader_reset(DirectReader* r);

// A frame ready to send: the header followed by room for payload_size bytes, which the caller
// fills from direct_frame_payload().
GByteArray* direct_frame_new(uint64_t id, uint32_t kind, uint32_t path_size, uint32_t uri_size,
                             uint64_t body_size);
guint8* direct_frame_payload(GByteArray* frame);

// Writes what the socket takes of the queued frames (GByteArray*, the head one sent from
// *offset on). FALSE when the peer is gone.
gboolean direct_flush(GQueue* out, gsize* offset, int fd);

#endif
