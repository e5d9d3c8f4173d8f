#pragma once
// A call that came over the direct channel, as the call endpoint would have been given it over
// the fetch path, and the endpoint's response as the answer frame the extension reads: so that
// both paths go through the same checks, in the same order, with the same texts.

#include <optional>
#include <string>

#include "base/direct_frame.hpp"
#include "platform/scheme.hpp"

namespace zunelo::bridge {

// The POST to ipc://localhost/<command> with the head's header lines and the frame's origin as
// the Origin header, in place of any the head has: the extension reads a document's origin
// where the page cannot change it. Nothing when a line of the head is no "Name: value".
std::optional<platform::SchemeRequest> direct_request(direct::CallFrame call);

struct DirectAnswer {
  direct::AnswerKind kind = direct::AnswerKind::Dropped;
  std::string body;
};

// A 200 answer as its Zunelo-Response and Content-Type say; the 204 of a call dropped for its
// key as Dropped; any other (a refusal in plain text) as an error whose body is the text as a
// JSON string, which is what the transport hands the page's error callback.
DirectAnswer direct_answer(platform::SchemeResponse response);

}  // namespace zunelo::bridge
