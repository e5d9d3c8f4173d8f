#pragma once
// One Zunelo per profile. The profile's folder is locked while a copy runs, and until the
// engine's processes of that copy have ended. A start that finds the profile locked asks the
// running copy, over the session bus, to show its window, and ends once it says it did. A copy
// that is ending says no; the start then waits for the profile to be free and opens its own
// window. A profile locked by a process that neither answers nor lets it go in time, or one
// that cannot be locked at all, is not used: the user is told so.

#include <chrono>
#include <optional>
#include <string>

#include "app/profile_lock.hpp"
#include "platform/backend_interface.hpp"
#include "platform/instance.hpp"

namespace zunelo::app {

class App;

// How long a start waits for a locked profile to come free. The copy holding it ends within
// its own bounds (its engine's processes have 5 s to write what they hold, then 2 s to end
// once stopped): this leaves room beyond them.
inline constexpr std::chrono::milliseconds kProfileWait{15000};

struct InstanceCheck {
  enum class Outcome {
    Run,         // the profile is ours
    HandedOver,  // the running copy shows its window
    Refused,     // the profile is in use or cannot be locked: nothing opens
  };
  ProfileLock lock;  // held for as long as this copy runs
  Outcome outcome = Outcome::Run;
  std::string note;     // one line for standard error, when it does not run
  std::string dialog;   // what the user is told, when refused
  std::string profile;  // the profile's folder, when its lock is ours
};

// Takes the profile's lock, waiting up to `wait` for a copy that is ending.
InstanceCheck check_single_instance(App& app, platform::Backend& backend,
                                    std::chrono::milliseconds wait = kProfileWait);

// Takes the application id on the session bus for a copy that runs on its profile: a later
// start that asks this copy for its window brings its first window to the front. Done once the
// windows are made, so that the bus's round trips overlap the engine's start instead of
// delaying it; a start that comes before finds the profile locked and no one to ask yet, and
// asks again while it waits.
void claim_instance(App& app, platform::Backend& backend, const InstanceCheck& check);

namespace detail {

enum class Step { Run, HandOver, Wait, GiveUp };

// What a start does next, given the lock as it found it, the running copy's answer when the
// profile was locked, and whether it has waited long enough.
Step next_step(ProfileLock::State lock, std::optional<platform::InstanceAnswer> answer,
               bool waited_enough);

}  // namespace detail
}  // namespace zunelo::app
