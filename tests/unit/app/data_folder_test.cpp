#include "app/data_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zunelo::app {
namespace {

namespace fs = std::filesystem;

class DataFolderProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("zunelo-probe-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(DataFolderProbeTest, AWritableFolderPassesAndIsLeftAsFound) {
  std::ofstream(root_ / "Cookies") << "kept";
  ASSERT_TRUE(probe_writable(root_.string()));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(root_)) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{root_ / "Cookies"});
}

TEST_F(DataFolderProbeTest, AFolderThatCannotTakeAFileIsReportedWithTheReason) {
  std::ofstream(root_ / "plain-file") << "x";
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

}  // namespace
}  // namespace zunelo::app
