#include "app/single_instance.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/profile_lock.hpp"

namespace zunelo::app {
namespace {

namespace fs = std::filesystem;
using platform::InstanceRole;
using State = ProfileLock::State;

// The profile's lock: one holder at a time, the next one after it goes. Another process's
// hold looks the same as a second ProfileLock here: each takes its own open of the file.
TEST(ProfileLockTest, OneHolderAtATime) {
  const fs::path folder =
      fs::temp_directory_path() /
      ("zunelo-lock-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(folder);
  {
    const auto first = ProfileLock::take(folder.string());
    EXPECT_EQ(first.state(), State::Held);
    EXPECT_EQ(ProfileLock::take(folder.string()).state(), State::Busy);
  }
  EXPECT_EQ(ProfileLock::take(folder.string()).state(), State::Held);
  EXPECT_TRUE(fs::exists(folder / kProfileLockName));
  EXPECT_EQ(ProfileLock::take((folder / "missing").string()).state(), State::Unavailable);
  EXPECT_EQ(ProfileLock::take("").state(), State::Unavailable);
  fs::remove_all(folder);
}

TEST(SingleInstanceTest, TheLockDecidesAndTheBusOnlyWithoutIt) {
  struct Case {
    State lock;
    InstanceRole role;
    bool runs;
  };
  const Case cases[] = {
      // Another copy may hold the id for a profile of its own, or be ending.
      {State::Held, InstanceRole::Primary, true},
      {State::Held, InstanceRole::Secondary, true},
      {State::Held, InstanceRole::NoBus, true},
      // The profile is in use, with or without a bus to hand over on.
      {State::Busy, InstanceRole::Primary, false},
      {State::Busy, InstanceRole::Secondary, false},
      {State::Busy, InstanceRole::NoBus, false},
      // No lock to go by (a read-only folder): the bus says.
      {State::Unavailable, InstanceRole::Primary, true},
      {State::Unavailable, InstanceRole::Secondary, false},
      {State::Unavailable, InstanceRole::NoBus, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::may_run(c.lock, c.role), c.runs)
        << static_cast<int>(c.lock) << " " << static_cast<int>(c.role);
  }
}

}  // namespace
}  // namespace zunelo::app
