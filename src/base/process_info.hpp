#pragma once
// Facts about the running process, read once at start.

#include <string>

#include "base/result.hpp"

namespace zunelo {

// Records the path of the running executable (/proc/self/exe). Call once, early in main.
void record_executable_path();
// The recorded path, or the system error that prevented reading it.
const Result<std::string>& executable_path();

}  // namespace zunelo
