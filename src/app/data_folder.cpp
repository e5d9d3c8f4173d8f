#include "app/data_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "base/user_dirs.hpp"

namespace zunelo::app {

Result<std::string> data_folder_path(std::string_view identifier, const EnvLookup& env) {
  auto base = base_folder(BaseFolder::Data, env);
  if (!base)
    return fail(
        "failed to find the user's data folder: neither XDG_DATA_HOME nor HOME is an absolute "
        "path");
  return *base + "/" + std::string(identifier);
}

Result<void> ensure_folder(const std::string& path) {
  namespace fs = std::filesystem;
  auto failed = [&](const std::string& reason) {
    return fail("failed to create the data folder {}: {}", path, reason);
  };
  // Each missing folder, from the top, is made for the user alone (the base directory rule
  // for the folders of $XDG_DATA_HOME): the profile inside holds the login.
  fs::path made;
  for (const auto& part : fs::path(path)) {
    made /= part;
    if (::mkdir(made.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
      return failed(std::generic_category().message(errno));
  }
  std::error_code ec;
  if (!fs::is_directory(path, ec)) return failed("not a directory");
  return {};
}

namespace {

// Deeper than any profile the engine lays out; a deeper tree is left as it is.
constexpr int kMaxDepth = 32;

// Takes group and others' access away from everything in the folder open at `dir`, without
// following a link: a link's target stays as it is, in the folder or out of it.
void make_entries_private(int dir, int depth) {
  const int listing = ::dup(dir);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))
      continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(dir, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      if (st.st_mode & 077) ::fchmod(sub, st.st_mode & 07700);
      if (depth < kMaxDepth) make_entries_private(sub, depth + 1);
      ::close(sub);
    } else if (st.st_mode & 077) {
      // Refuses, rather than follows, a link put in the entry's place since it was looked at.
      ::fchmodat(dir, entry->d_name, st.st_mode & 07700, AT_SYMLINK_NOFOLLOW);
    }
  }
  ::closedir(entries);
}

}  // namespace

void make_private(const std::string& folder) {
  // The folder itself may be a link the user made to keep the profile elsewhere.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  struct stat st {};
  if (::fstat(dir, &st) == 0 && (st.st_mode & 07777) != kPrivateFolderMode)
    ::fchmod(dir, kPrivateFolderMode);
  make_entries_private(dir, 0);
  ::close(dir);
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

namespace {

// The table of data folders in use: folder -> labels of the web views that use it.
struct FoldersInUse {
  std::mutex mutex;
  std::set<std::string> table;
};

FoldersInUse& folders() {
  static FoldersInUse in_use;
  return in_use;
}

}  // namespace

void note_folder_in_use(const std::string& folder) {
  auto& in_use = folders();
  std::lock_guard lock(in_use.mutex);
  in_use.table.insert(folder);
}

std::vector<std::string> folders_in_use() {
  auto& in_use = folders();
  std::lock_guard lock(in_use.mutex);
  return {in_use.table.begin(), in_use.table.end()};
}

}  // namespace zunelo::app
