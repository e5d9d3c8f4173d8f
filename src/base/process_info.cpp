/*
 * Keeps the target of the /proc/self/exe link, or the error from reading it, in one function-local
 * static.
 */
#include "base/process_info.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace zunelo {
namespace {

std::optional<Result<std::string>>& slot() {
  static std::optional<Result<std::string>> path;
  return path;
}

Result<std::string> read_exe_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  return path.string();
}

}  // namespace

void record_executable_path() {
  slot() = read_exe_path();
}

const Result<std::string>& executable_path() {
  // A recorded error fills the slot too, so a failed read is not repeated here.
  if (!slot()) record_executable_path();
  return *slot();
}

}  // namespace zunelo
