#pragma once
// Entries of the capability table as the authorisation step hands them to command handlers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zunelo::bridge {

struct ExecutionContext {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string url_pattern;  // remote contexts only
  bool operator==(const ExecutionContext&) const = default;
};

struct CommandEntry {
  ExecutionContext context;
  std::vector<std::string> windows;   // label globs
  std::vector<std::string> webviews;  // label globs
  std::optional<std::uint64_t> scope_id;
  bool operator==(const CommandEntry&) const = default;
};

}  // namespace zunelo::bridge
