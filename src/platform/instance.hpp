#pragma once
// One copy of the program per profile, as seen from a later start.

namespace zunelo::platform {

// What the copy of the program holding the application id answered a later start that asked
// it to show its window.
enum class InstanceAnswer {
  Shown,        // its window is in front (or, while it starts, will be)
  Declined,     // it is ending, or runs on another profile
  Unreachable,  // nothing answered: no session bus, no holder, or no answer in time
};

}  // namespace zunelo::platform
