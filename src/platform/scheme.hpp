#pragma once
// A custom URL scheme served by the host for a web view: its requests, their answers, and who
// answers them.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zunelo::platform {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct SchemeRequest {
  std::string method;
  std::string url;
  Headers headers;
  std::string body;  // raw bytes, at most the scheme's body limit
  // The body went on past the scheme's body limit: it was not read to the end and `body` is
  // empty.
  bool body_too_long = false;
  // Reading the body failed part way: `body` holds what came before.
  bool body_unreadable = false;
};

struct SchemeResponse {
  int status = 200;
  Headers headers;
  std::string body;  // raw bytes
};

// Answers one custom-scheme request. May be called from any thread, at most once; the
// backend carries the answer to the main thread. A responder dropped unanswered ends the
// request as failed, so that the engine lets go of it.
using SchemeResponder = std::function<void(SchemeResponse)>;
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// A custom scheme served for a web view. The backend reads each request's body without
// stalling the loop, at most `body_limit` bytes of it (0: the body is never read), and hands
// the requests of the scheme to `handler` on the main thread in the order they came.
struct CustomScheme {
  std::string name;
  SchemeHandler handler;
  std::size_t body_limit = 0;
  // Looks at a request before its body is read (method, URL and headers; `body` is empty), on
  // the main thread: an answer given here ends the request at once, its body never read and
  // `handler` never called. Unset, every request goes to the handler.
  std::function<std::optional<SchemeResponse>(const SchemeRequest& head)> screen;
};

}  // namespace zunelo::platform
