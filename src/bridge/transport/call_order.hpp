#pragma once
// How both call paths take calls in: how long a call may be, which calls are decoded off the
// loop thread, and the order they then run in.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/call_limit.hpp"

namespace zunelo::bridge {

using zunelo::kMaxCallBody;

// Calls up to this size are decoded on the loop thread as they come; longer ones off it, so
// that no page's call stalls the windows.
inline constexpr std::size_t kInlineDecodeLimit = 64 * 1024;

// Runs `work` off the loop thread, then `done` on it.
using Offload = std::function<void(std::function<void()> work, std::function<void()> done)>;

// Keeps the calls of one document in the order they came while some of them wait for their
// body to be decoded off the loop thread: a call runs once every earlier call of the same
// document has run. Loop thread only.
class CallOrder {
 public:
  struct Turn;
  using TurnPtr = std::shared_ptr<Turn>;

  // A place behind every call of `document` still waiting. Every turn must be made ready once,
  // or the calls behind it wait for good.
  TurnPtr enter(const std::string& document);
  // The call of `turn` can run: `run` runs now when no earlier call of its document waits,
  // otherwise right after the last of them.
  void ready(const TurnPtr& turn, std::function<void()> run);
  // A call decoded on the loop thread: `run` runs now unless earlier calls of `document` wait.
  void run_in_order(const std::string& document, std::function<void()> run);
  // No call of `document` waits.
  bool empty(const std::string& document) const;

 private:
  std::unordered_map<std::string, std::deque<TurnPtr>> waiting_;
};

}  // namespace zunelo::bridge
