#pragma once
// The environment as a function, so that what reads it can be tested with any environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zunelo {

// Reads one environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The EnvLookup of the process environment.
std::optional<std::string> process_env(std::string_view name);

}  // namespace zunelo
