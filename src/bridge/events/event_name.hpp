#pragma once
// Event names: letters and numbers of any script, "-", "/", ":" and "_"; empty is allowed.

#include <string_view>

#include "base/result.hpp"

namespace zunelo::bridge {

bool is_valid_event_name(std::string_view name);

// For names the host itself emits.
Result<void> check_host_event_name(std::string_view name);

}  // namespace zunelo::bridge
