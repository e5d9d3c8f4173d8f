#pragma once
// The error dialog shown without the browser engine.

#include <string>

namespace zunelo::platform {

// An error dialog: its title, and its text with an optional link inside (shown when the
// browser engine cannot be loaded, or the profile is in use).
struct ErrorDialog {
  std::string title;
  std::string text_before_link;
  std::string link;
  std::string text_after_link;
};

}  // namespace zunelo::platform
