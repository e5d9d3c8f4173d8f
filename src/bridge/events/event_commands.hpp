#pragma once
// The event group: listen, unlisten, emit and emit_to for pages.

#include <memory>

#include "bridge/call/command_target.hpp"
#include "bridge/events/event_bus.hpp"

namespace zunelo::bridge {

CommandTarget event_commands(std::shared_ptr<EventBus> bus);

}  // namespace zunelo::bridge
