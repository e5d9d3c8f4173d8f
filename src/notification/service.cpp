/*
 * Builds a service named "notification" that claims no command: handles answers false to
 * everything and handle does nothing.
 */
#include "notification/service.hpp"

namespace zunelo::notification {

app::Service notification_service() {
  app::Service service;
  service.name = "notification";
  service.handles = [](std::string_view) { return false; };
  service.handle = [](bridge::Invoke) {};
  return service;
}

}  // namespace zunelo::notification
