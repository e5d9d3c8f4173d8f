#pragma once
// Keeps a second Zunelo off a profile in use, with or without a session bus: an exclusive lock
// on a file in the profile's folder, held while the ProfileLock lives. The lock goes with the
// process however it ends, and is not passed on to the processes it starts.

#include <string>
#include <string_view>
#include <utility>

namespace zunelo::app {

inline constexpr std::string_view kProfileLockName = "zunelo.lock";

class ProfileLock {
 public:
  enum class State {
    Held,         // ours
    Busy,         // another process holds it
    Unavailable,  // the file could not be opened or locked (a missing or read-only folder, a
                  // dangling link in the file's place): nothing keeps another copy off the
                  // profile
  };

  // Creates the folder's lock file if needed and tries to take the lock, without waiting. An
  // empty folder name stands for a profile without a folder: Unavailable.
  static ProfileLock take(const std::string& folder);

  ProfileLock(ProfileLock&& other) noexcept;
  ProfileLock& operator=(ProfileLock&& other) noexcept;
  ~ProfileLock();

  State state() const { return state_; }
  // Why the lock is Unavailable: the file and the system's reason.
  const std::string& problem() const { return problem_; }

 private:
  ProfileLock(int fd, State state, std::string problem = {})
      : fd_(fd), state_(state), problem_(std::move(problem)) {}

  int fd_ = -1;
  State state_ = State::Unavailable;
  std::string problem_;
};

}  // namespace zunelo::app
