#pragma once
// An environment made of a table, for what reads the environment through an EnvLookup.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/env.hpp"

namespace zunelo::testing {

using EnvMap = std::map<std::string, std::string, std::less<>>;

// The lookup keeps its own copy of the table.
inline EnvLookup env_of(EnvMap vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace zunelo::testing
