#include "bridge/transport/channel_fetch.hpp"

#include "bridge/call/refusals.hpp"
#include "bridge/names.hpp"
#include "bridge/transport/header_fields.hpp"

namespace zunelo::bridge {

InvokeResponse fetch_channel_data(const Headers& headers, const PayloadOwner& asker,
                                  ChannelDataStore& store) {
  const std::string* id = find_header(headers, names::kChannelIdHeader);
  if (!id || id->empty()) return InvokeResponse::error(refusal::missing_channel_id());
  auto payload = store.take(*id, asker);
  if (!payload) return InvokeResponse::error(refusal::data_not_found());
  if (payload->kind == ChannelPayload::Kind::Bytes) {
    return InvokeResponse::bytes(std::move(payload->data));
  }
  return InvokeResponse::json(std::move(payload->data));
}

bool channel_service_handles(std::string_view command) {
  return command == kChannelFetch;
}

void handle_channel_command(const Invoke& invoke) {
  if (!channel_service_handles(invoke.command)) {
    // The dispatch checks handles() first; answer anyway so no call is left hanging.
    invoke.respond(InvokeResponse::error(refusal::command_not_found(invoke.command)));
    return;
  }
  const PayloadOwner asker{invoke.webview.webview_label, invoke.webview.origin};
  invoke.respond(fetch_channel_data(invoke.headers, asker, channel_data_store()));
}

CommandTarget channel_service_target() {
  return CommandTarget{channel_service_handles, handle_channel_command};
}

}  // namespace zunelo::bridge
