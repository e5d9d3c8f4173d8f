#pragma once
// A desktop notification as the backend sends it.

#include <string>

namespace zunelo::platform {

struct NotifyRequest {
  std::string app_name;  // how the desktop names the sender
  std::string app_icon;  // the sender's icon: a name from the desktop's icon theme, or empty
  std::string summary;
  std::string body;
  std::string desktop_entry;
  enum class Sound { Default, Silent, Named } sound = Sound::Silent;
  std::string sound_name;
};

}  // namespace zunelo::platform
