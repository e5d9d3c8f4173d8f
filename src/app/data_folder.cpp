#include "app/data_folder.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

namespace zunelo::app {

Result<std::string> data_folder_path(std::string_view identifier, const EnvLookup& env) {
  namespace fs = std::filesystem;
  fs::path base;
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    base = *xdg;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    base = fs::path(*home) / ".local" / "share";
  } else {
    return fail("failed to find the user's data folder: HOME is not set");
  }
  return (base / identifier).string();
}

Result<void> ensure_folder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return fail("failed to create the data folder {}: {}", path, ec.message());
  if (!std::filesystem::is_directory(path, ec))
    return fail("failed to create the data folder {}: not a directory", path);
  return {};
}

void note_folder_in_use(const std::string& folder, const std::string& label) {
  static std::mutex mutex;
  static std::map<std::string, std::set<std::string>> in_use;
  std::lock_guard lock(mutex);
  in_use[folder].insert(label);
}

}  // namespace zunelo::app
