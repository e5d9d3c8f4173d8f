#include "app/single_instance.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/profile_lock.hpp"
#include "platform/instance.hpp"
#include "support/scratch_folder.hpp"

namespace zunelo::app {
namespace {

namespace fs = std::filesystem;
using platform::InstanceAnswer;
using State = ProfileLock::State;
using detail::Step;

class ProfileLockTest : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch_{"zunelo-lock"};
  const fs::path folder_ = scratch_.path();
};

// The profile's lock: one holder at a time, the next one after it goes. Another process's
// hold looks the same as a second ProfileLock here: each takes its own open of the file. A
// folder in the file's place is locked the same way.
TEST_F(ProfileLockTest, OneHolderAtATime) {
  for (const bool folder_in_its_place : {false, true}) {
    SCOPED_TRACE(folder_in_its_place ? "a folder in the file's place" : "the file");
    const fs::path profile = folder_ / (folder_in_its_place ? "folder" : "file");
    fs::create_directories(folder_in_its_place ? profile / kProfileLockName : profile);
    {
      auto first = ProfileLock::take(profile.string());
      EXPECT_EQ(first.state(), State::Held);
      EXPECT_EQ(ProfileLock::take(profile.string()).state(), State::Busy);
      // Moved, the hold goes with it, and the one moved over lets its own go.
      auto other = ProfileLock::take(profile.string());
      EXPECT_EQ(other.state(), State::Busy);
      other = std::move(first);
      EXPECT_EQ(other.state(), State::Held);
      EXPECT_EQ(ProfileLock::take(profile.string()).state(), State::Busy);
    }
    EXPECT_EQ(ProfileLock::take(profile.string()).state(), State::Held);
    EXPECT_EQ(fs::is_directory(profile / kProfileLockName), folder_in_its_place);
  }
}

// Whatever keeps the lock from being taken leaves it Unavailable, with the reason: nothing
// would then keep a second copy off the profile.
TEST_F(ProfileLockTest, ALockThatCannotBeTakenSaysWhy) {
  // In the lock file's place, a link into a folder that does not exist.
  fs::create_directories(folder_ / "blocked");
  fs::create_symlink(folder_ / "gone" / "zunelo.lock", folder_ / "blocked" / kProfileLockName);
  struct Case {
    std::string folder;
    std::string problem;
  };
  const Case cases[] = {
      {(folder_ / "missing").string(),
       (folder_ / "missing" / kProfileLockName).string() + ": No such file or directory"},
      {(folder_ / "blocked").string(),
       (folder_ / "blocked" / kProfileLockName).string() + ": No such file or directory"},
      {"", "no profile folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto lock = ProfileLock::take(c.folder);
    EXPECT_EQ(lock.state(), State::Unavailable);
    EXPECT_EQ(lock.problem(), c.problem);
  }
}

// A start runs only on a profile it holds; it ends only on the running copy's word that its
// window is shown; anything else (a copy that is ending, one that cannot be reached, a process
// that is no copy of ours) is waited for, up to a limit.
TEST(SingleInstanceTest, WhatAStartDoesNext) {
  using A = std::optional<InstanceAnswer>;
  struct Case {
    State lock;
    A answer;
    bool waited_enough;
    Step step;
  };
  const Case cases[] = {
      {State::Held, std::nullopt, false, Step::Run},
      {State::Held, std::nullopt, true, Step::Run},
      {State::Busy, InstanceAnswer::Shown, false, Step::HandOver},
      {State::Busy, InstanceAnswer::Shown, true, Step::HandOver},
      {State::Busy, InstanceAnswer::Declined, false, Step::Wait},
      {State::Busy, InstanceAnswer::Unreachable, false, Step::Wait},
      {State::Busy, std::nullopt, false, Step::Wait},
      {State::Busy, InstanceAnswer::Declined, true, Step::GiveUp},
      {State::Busy, InstanceAnswer::Unreachable, true, Step::GiveUp},
      // A lock that cannot be taken is no reason to wait, nor to run anyway.
      {State::Unavailable, std::nullopt, false, Step::GiveUp},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::next_step(c.lock, c.answer, c.waited_enough), c.step)
        << static_cast<int>(c.lock) << " " << (c.answer ? static_cast<int>(*c.answer) : -1) << " "
        << c.waited_enough;
  }
}

}  // namespace
}  // namespace zunelo::app
