#pragma once
// What a web process's extension makes of a frame from the host, before any script engine is
// involved: the call it settles and how, a script to run or a function to call, or a channel
// that broke the protocol and is closed.

#include <cstdint>
#include <string>
#include <variant>

#include "base/direct_frame.hpp"

namespace zunelo::direct {

// The texts of JSON and error answers are made valid UTF-8, each ill-formed part replaced by
// U+FFFD, as the endpoint's response.json() reads them: an error text may hold page bytes.
struct Settle {
  enum class Way {
    ResolveJson,    // resolved with the body, JSON text, as a string
    ResolveBytes,   // resolved with the body as bytes
    ResolveParked,  // resolved with [body]: the id the page fetches the answer by
    RejectJson,     // rejected with the body, JSON text, as a string
    Forget,         // never settled: the call went nowhere
  };
  std::uint64_t id = 0;
  Way way = Way::Forget;
  std::string body;
};

// Run the body in the page's main frame.
struct RunScript {
  std::string source;
};

// Call a function of the page's main frame by its global name with JSON arguments.
struct ApplyFunction {
  std::string function;
  std::string arguments;  // JSON text of an array
};

// A frame the host has no business sending: the channel is closed.
struct Broken {};

using HostFrame = std::variant<Settle, RunScript, ApplyFunction, Broken>;

HostFrame read_host_frame(Frame frame);

}  // namespace zunelo::direct
