#include "app/data_folder.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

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

namespace detail {

// Fills a block, so that a disk with no free block fails the write.
constexpr std::size_t kProbeBytes = 4096;
constexpr const char* kProbeName = ".write-probe";

}  // namespace detail

Result<void> probe_writable(const std::string& folder) {
  const auto path = (std::filesystem::path(folder) / detail::kProbeName).string();
  auto failed = [&](int error) {
    return fail("the data folder {} is not writable: {}", folder,
                std::generic_category().message(error));
  };
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return failed(errno);
  const std::string block(detail::kProbeBytes, '\0');
  errno = 0;
  bool written =
      std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0;
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    error = errno;
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  if (!written) return failed(error ? error : EIO);
  return {};
}

void note_folder_in_use(const std::string& folder, const std::string& label) {
  static std::mutex mutex;
  static std::map<std::string, std::set<std::string>> in_use;
  std::lock_guard lock(mutex);
  in_use[folder].insert(label);
}

}  // namespace zunelo::app
