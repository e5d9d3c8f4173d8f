#pragma once
// One Zunelo per profile. The profile's folder is locked while a copy runs; a start that finds
// it locked asks the running copy, over the session bus, to bring its window to the front, and
// ends. Without a session bus the lock alone keeps the second copy off the profile.

#include <string>

#include "app/profile_lock.hpp"
#include "platform/platform.hpp"

namespace zunelo::app {

class App;

struct InstanceCheck {
  ProfileLock lock;  // held for as long as this copy runs
  bool runs = true;
  std::string note;  // why it does not: one line for standard error
};

// Takes the profile's lock and the application id on the session bus. A later start that asks
// this copy to come forward brings its first window to the front.
InstanceCheck check_single_instance(App& app, platform::Backend& backend);

namespace detail {
// The lock decides; the bus only when the lock could be neither taken nor found busy.
bool may_run(ProfileLock::State lock, platform::InstanceRole role);
}  // namespace detail

}  // namespace zunelo::app
