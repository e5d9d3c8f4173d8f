#include "app/profile_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>

namespace zunelo::app {

ProfileLock ProfileLock::take(const std::string& folder) {
  if (folder.empty()) return ProfileLock(-1, State::Unavailable);
  const auto path = std::filesystem::path(folder) / kProfileLockName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return ProfileLock(-1, State::Unavailable);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return ProfileLock(fd, State::Held);
  const State state = errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
  ::close(fd);
  return ProfileLock(-1, state);
}

ProfileLock::ProfileLock(ProfileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_) {}

ProfileLock::~ProfileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zunelo::app
