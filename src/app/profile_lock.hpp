#pragma once
// Keeps a second Zunelo off a profile in use, with or without a session bus: an exclusive lock
// on a file in the profile's folder, held while the ProfileLock lives. The lock goes with the
// process however it ends, and is not passed on to the processes it starts.

#include <string>
#include <string_view>

namespace zunelo::app {

inline constexpr std::string_view kProfileLockName = "zunelo.lock";

class ProfileLock {
 public:
  enum class State {
    Held,         // ours
    Busy,         // another process holds it
    Unavailable,  // the file could not be opened (the folder is missing or read-only)
  };

  // Creates the folder's lock file if needed and tries to take the lock, without waiting. An
  // empty folder name stands for a profile without a folder: Unavailable.
  static ProfileLock take(const std::string& folder);

  ProfileLock(ProfileLock&& other) noexcept;
  ProfileLock& operator=(ProfileLock&&) = delete;
  ~ProfileLock();

  State state() const { return state_; }

 private:
  ProfileLock(int fd, State state) : fd_(fd), state_(state) {}

  int fd_ = -1;
  State state_ = State::Unavailable;
};

}  // namespace zunelo::app
