#pragma once
// A desktop notification as the backend sends it, and what the notification service tells
// about the notifications it shows.

#include <cstdint>
#include <functional>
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
  std::uint32_t replaces_id = 0;  // the server's id of the notification this one takes over
  bool persistent = false;        // stays until the user closes it: it never expires
  bool activatable = false;       // the user may click it (where the server takes actions)
};

// The notification service's news, each on the loop thread. Ids are the server's, as notify()
// returned them; a server that goes away takes every notification it showed with it.
struct NotificationSignals {
  std::function<void(std::uint32_t id)> activated;  // the user clicked it
  std::function<void(std::uint32_t id)> closed;     // by the user, the server or its expiry
  std::function<void()> server_gone;
};

}  // namespace zunelo::platform
