/*
 * Checks how the profile folder is found from the environment, then how it is probed, created and
 * closed to other users. The path test passes its variables in as a map, while the others work on
 * real files in a scratch folder. Creation and tightening are separate steps: ensure_folder sets
 * modes only on what it makes, and make_private is what changes a folder that already exists.
 */
#include "app/data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/env_map.hpp"
#include "support/scratch_folder.hpp"

namespace zunelo::app {
namespace {

namespace fs = std::filesystem;

TEST(DataFolderPathTest, TheProfileIsInTheXdgDataFolder) {
  struct Row {
    const char* case_name;
    testing::EnvMap env;
    std::optional<std::string> folder;  // nullopt: refused
  };
  // An absolute XDG_DATA_HOME wins, even with no HOME. When it is unset, empty or relative, the
  // path falls back to .local/share under HOME, and HOME must itself be absolute or the lookup is
  // refused.
  const Row rows[] = {
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "/d"}, {"HOME", "/home/ana"}}, "/d/com.varten.app"},
      {"XDG_DATA_HOME without a home", {{"XDG_DATA_HOME", "/d"}}, "/d/com.varten.app"},
      {"the default", {{"HOME", "/home/ana"}}, "/home/ana/.local/share/com.varten.app"},
      {"an empty XDG_DATA_HOME",
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/ana"}},
       "/home/ana/.local/share/com.varten.app"},
      {"a relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "share"}, {"HOME", "/home/ana"}},
       "/home/ana/.local/share/com.varten.app"},
      {"no home", {}, std::nullopt},
      {"an empty home", {{"HOME", ""}}, std::nullopt},
      // A relative home would put the profile wherever the program was started.
      {"a relative home", {{"HOME", "ana"}}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.case_name);
    auto path = data_folder_path("com.varten.app", testing::env_of(row.env));
    if (row.folder) {
      ASSERT_TRUE(path) << path.error().message;
      EXPECT_EQ(*path, *row.folder);
    } else {
      ASSERT_FALSE(path);
      // One message covers a missing, an empty and a relative HOME alike.
      EXPECT_EQ(path.error().message,
                "failed to find the user's data folder: neither XDG_DATA_HOME nor HOME is an "
                "absolute path");
    }
  }
}

// GoogleTest builds a new fixture object for each test, so each starts with its own scratch
// folder. root_ is initialised from scratch_ and has to stay declared after it.
class DataFolderProbeTest : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch_{"zunelo-probe"};
  const fs::path root_ = scratch_.path();
};

TEST_F(DataFolderProbeTest, AWritableFolderPassesAndIsLeftAsFound) {
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the probe runs.
  std::ofstream(root_ / "Cookies") << "kept";
  ASSERT_TRUE(probe_writable(root_.string()));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(root_)) left.push_back(entry.path());
  // Comparing the whole listing shows two things at once: the file that was there is still there,
  // and the probe left none of its own behind.
  EXPECT_EQ(left, std::vector<fs::path>{root_ / "Cookies"});
}

TEST_F(DataFolderProbeTest, AFolderThatCannotTakeAFileIsReportedWithTheReason) {
  std::ofstream(root_ / "plain-file") << "x";
  // The reason is the system's own error text, and it differs by case: a path that does not exist,
  // and a path that is a file where a folder is needed.
  const struct {
    fs::path folder;
    std::string reason;
  } cases[] = {
      {root_ / "missing", "No such file or directory"},
      {root_ / "plain-file", "Not a directory"},
  };
  for (const auto& c : cases) {
    auto probed = probe_writable(c.folder.string());
    ASSERT_FALSE(probed) << c.folder;
    EXPECT_EQ(probed.error().message,
              "the data folder " + c.folder.string() + " is not writable: " + c.reason);
  }
}

// lstat reports on a link itself instead of its target. The mask drops the file type and keeps the
// permission, setuid, setgid and sticky bits. A path that cannot be read gives 0, which no test
// here expects, so it shows up as a mismatch.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST_F(DataFolderProbeTest, TheFolderAndTheParentsItMakesAreTheUsersAlone) {
  const fs::path folder = root_ / "share" / "com.varten.app";
  // Neither level exists yet, so this call makes both share and the folder inside it, and both
  // must come out as 0700.
  ASSERT_TRUE(ensure_folder(folder.string()));
  EXPECT_EQ(mode_of(root_ / "share"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  // One that exists is left as found: make_private is what tightens it.
  fs::permissions(folder, fs::perms(0755));
  ASSERT_TRUE(ensure_folder(folder.string()));
  EXPECT_EQ(mode_of(folder), 0755u);
}

// A profile an earlier version left open: everything in it becomes the user's alone, while
// what its links point at, in the folder or out of it, keeps its modes.
TEST_F(DataFolderProbeTest, AnOpenProfileIsClosedWithoutFollowingLinks) {
  const fs::path folder = root_ / "com.varten.app";
  const fs::path outside = root_ / "outside";
  fs::create_directories(folder / "storage" / "deep");
  fs::create_directories(outside / "dir");
  for (const auto& file : {folder / "cookies.sqlite", folder / "storage" / "local.sqlite",
                           folder / "storage" / "deep" / "x", folder / "private", outside / "file",
                           outside / "dir" / "inner"})
    std::ofstream(file) << "x";
  // Three kinds of link: to a file outside, to a folder outside whose contents must not be
  // reached, and to a file inside the profile.
  fs::create_symlink(outside / "file", folder / "link-to-file");
  fs::create_symlink(outside / "dir", folder / "link-to-dir");
  fs::create_symlink(folder / "cookies.sqlite", folder / "storage" / "link-inside");
  struct Row {
    fs::path path;
    unsigned before, after;
  };
  // Inside the profile the owner's bits stay and those of group and others go: 0666 becomes 0600,
  // 0775 becomes 0700, and 0754 becomes 0700 because the owner may execute it. The rows under
  // outside expect no change, although links in the profile lead there.
  const std::vector<Row> rows = {
      {folder, 0755, 0700},
      {folder / "cookies.sqlite", 0644, 0600},
      {folder / "private", 0600, 0600},
      {folder / "storage", 0775, 0700},
      {folder / "storage" / "local.sqlite", 0666, 0600},
      {folder / "storage" / "deep", 0755, 0700},
      {folder / "storage" / "deep" / "x", 0754, 0700},
      {outside / "file", 0644, 0644},
      {outside / "dir", 0755, 0755},
      {outside / "dir" / "inner", 0644, 0644},
  };
  // Modes are set explicitly once everything exists, so the starting state does not depend on the
  // umask of the test run.
  for (const auto& row : rows) fs::permissions(row.path, fs::perms(row.before));
  make_private(folder.string());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path.string());
    EXPECT_EQ(mode_of(row.path), row.after);
  }
  // The link must survive as a link, not be replaced by a copy or removed.
  EXPECT_TRUE(fs::is_symlink(folder / "link-to-file"));
}

// The folder may itself be a link the user made to keep the profile elsewhere.
TEST_F(DataFolderProbeTest, AProfileReachedThroughALinkIsClosedWhereItIs) {
  const fs::path real = root_ / "elsewhere";
  fs::create_directories(real);
  std::ofstream(real / "cookies.sqlite") << "x";
  fs::permissions(real, fs::perms(0755));
  fs::permissions(real / "cookies.sqlite", fs::perms(0644));
  // Only the profile path itself is a link here. It is followed, unlike the links found inside a
  // profile in the test above.
  fs::create_symlink(real, root_ / "com.varten.app");
  make_private((root_ / "com.varten.app").string());
  // The checks use the real path, since mode_of on the link would report the link's own mode.
  EXPECT_EQ(mode_of(real), 0700u);
  EXPECT_EQ(mode_of(real / "cookies.sqlite"), 0600u);
}

}  // namespace
}  // namespace zunelo::app
