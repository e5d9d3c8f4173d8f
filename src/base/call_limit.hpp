#pragma once
// How long a page's call may be, on every path it takes to the host.

#include <cstddef>

namespace zunelo {

// The longest call: an endpoint body, a message on the message channel, or a call's body on a
// direct channel. Calls carry small JSON records (a notification, a window query); the largest
// a page of ours sends are image bytes. A longer call is refused before it is read to the end
// or decoded: a page must not make the host hold or decode what it likes.
inline constexpr std::size_t kMaxCallBody = 16 * 1024 * 1024;

}  // namespace zunelo
