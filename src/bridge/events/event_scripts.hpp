#pragma once
// The two scripts the host evaluates in pages for events, and the delivery as data.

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

// A close of a window that the host holds back and asks a web view's top-level document about.
// Only that document learns the token, and only an answer carrying it lets the window close.
struct CloseQuestion {
  std::string token;                   // one-time, for this request
  std::vector<std::uint32_t> holders;  // the document's listeners that hold the close
};

// Hands the event to the page's delivery function for `ids` (possibly none). The payload
// reaches the page exactly as `payload_json` spells it, "__proto__" members included. With a
// question, the delivery also gives the listeners the token to answer with, and answers itself
// when none of the holders is still a live listener of the document.
std::string delivery_script(std::string_view event, std::string_view payload_json,
                            const std::vector<std::uint32_t>& ids,
                            const CloseQuestion* question = nullptr);

// The arguments delivery_script() hands the delivery function, as a JSON array: for a page
// that can be given them without a script.
std::string delivery_arguments(std::string_view event, std::string_view payload_json,
                               const std::vector<std::uint32_t>& ids,
                               const CloseQuestion* question = nullptr);

}  // namespace zunelo::bridge
