#pragma once
// The channel service (group names::kChannelGroup): its one command, "fetch", hands a parked
// payload to the page and forgets it.

#include <string_view>

#include "bridge/call/command_target.hpp"
#include "bridge/call/invoke.hpp"
#include "bridge/transport/channel_store.hpp"

namespace zunelo::bridge {

inline constexpr std::string_view kChannelFetch = "fetch";

// Reads the data id from the channel-data header and takes the payload if `asker` owns it.
// Refused with refusal::missing_channel_id (absent or empty) or data_not_found (also for a
// payload of another document).
InvokeResponse fetch_channel_data(const Headers& headers, const PayloadOwner& asker,
                                  ChannelDataStore& store);

bool channel_service_handles(std::string_view command);
// Runs a call to the channel service against the process-wide store.
void handle_channel_command(const Invoke& invoke);

// The two above, for the service finder.
CommandTarget channel_service_target();

}  // namespace zunelo::bridge
