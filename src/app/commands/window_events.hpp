#pragma once
// The window events pages can listen to ("zunelo://resize", ...) and the close protocol.

#include <boost/json/value.hpp>
#include <memory>

#include "base/result.hpp"
#include "bridge/events/event_bus.hpp"
#include "platform/platform.hpp"

namespace zunelo::app {

class App;

// Fills the app's window-event, close and drag hooks with emissions on `bus`.
void install_window_events(App& app, std::shared_ptr<bridge::EventBus> bus);

// True when a page listener for the window itself holds its close back.
bool close_is_held(const bridge::ListenerTable& listeners, const std::string& window_label);

namespace detail {

// "drag-enter" etc. with its payload; fails when a path is not UTF-8.
struct DragEmission {
  std::string suffix;
  boost::json::value payload;
};
Result<DragEmission> drag_emission(const platform::DragEvent& event);

}  // namespace detail
}  // namespace zunelo::app
