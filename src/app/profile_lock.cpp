#include "app/profile_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace zunelo::app {

ProfileLock ProfileLock::take(const std::string& folder) {
  if (folder.empty()) return ProfileLock(-1, State::Unavailable, "no profile folder");
  const auto path = std::filesystem::path(folder) / kProfileLockName;
  auto unavailable = [&path](int error) {
    return ProfileLock(-1, State::Unavailable, path.string() + ": " + std::strerror(error));
  };
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A folder in the file's place is locked as the file would be: every copy finds it there
  // and locks the same one, and the merchant still gets a window.
  if (fd < 0 && errno == EISDIR) fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unavailable(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return ProfileLock(fd, State::Held);
  const int error = errno;
  ::close(fd);
  return error == EWOULDBLOCK ? ProfileLock(-1, State::Busy) : unavailable(error);
}

ProfileLock::ProfileLock(ProfileLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      state_(other.state_),
      problem_(std::move(other.problem_)) {}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    state_ = other.state_;
    problem_ = std::move(other.problem_);
  }
  return *this;
}

ProfileLock::~ProfileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zunelo::app
