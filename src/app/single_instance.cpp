#include "app/single_instance.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/data_folder.hpp"
#include "app/locale.hpp"

namespace zunelo::app {

namespace detail {

bool may_run(ProfileLock::State lock, platform::InstanceRole role) {
  switch (lock) {
    case ProfileLock::State::Held:
      // Another copy may hold the application id for a profile of its own (another
      // XDG_DATA_HOME), or be ending: this profile is ours either way.
      return true;
    case ProfileLock::State::Busy:
      return false;
    case ProfileLock::State::Unavailable:
      return role != platform::InstanceRole::Secondary;
  }
  return true;
}

}  // namespace detail

InstanceCheck check_single_instance(App& app, platform::Backend& backend) {
  auto folder = data_folder_path(app.config().identifier, process_env);
  // A folder that cannot be made leaves the lock unavailable; the window's creation reports it.
  auto lock = ProfileLock::take(folder && ensure_folder(*folder) ? *folder : std::string());
  const auto role =
      backend.claim_instance(app.config().identifier, [&app] { app.bring_to_front(); });
  if (detail::may_run(lock.state(), role)) return {std::move(lock), true, {}};
  if (role == platform::InstanceRole::Secondary && backend.activate_running_instance())
    return {std::move(lock), false,
            "Zunelo is already running: its window was brought to the front"};
  return {std::move(lock), false,
          fmt::format("Zunelo is already running with the profile in {}",
                      folder ? *folder : std::string("the data folder"))};
}

}  // namespace zunelo::app
