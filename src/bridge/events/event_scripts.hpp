#pragma once
// The two scripts the host evaluates in pages for events.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/events/event_target.hpp"

namespace zunelo::bridge {

// Records listener `id` in the page's listener registry, making the registry and the event's
// entry when missing.
std::string registration_script(std::string_view event, const EventTarget& target,
                                std::uint32_t handler, std::uint32_t id);

// Hands the event to the page's delivery function for `ids` (possibly none). The payload
// reaches the page exactly as `payload_json` spells it, "__proto__" members included.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids);

}  // namespace zunelo::bridge
