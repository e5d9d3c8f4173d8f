#pragma once
// What the dispatch needs from a registered service: whether it has a command, and how to
// run one.

#include <functional>
#include <optional>
#include <string_view>

#include "bridge/call/invoke.hpp"

namespace zunelo::bridge {

struct CommandTarget {
  std::function<bool(std::string_view command)> handles;
  // Answers through invoke.respond, at once or later, from any thread.
  std::function<void(Invoke invoke)> handle;
};

// The service registered under a group name, if any.
using ServiceFinder = std::function<std::optional<CommandTarget>(std::string_view group)>;

}  // namespace zunelo::bridge
