#include "bridge/transport/channel_store.hpp"

namespace zunelo::bridge {

std::uint32_t ChannelDataStore::park(ChannelPayload payload) {
  const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(id, std::move(payload));
  return id;
}

std::optional<ChannelPayload> ChannelDataStore::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  ChannelPayload payload = std::move(found->second);
  entries_.erase(found);
  return payload;
}

ChannelDataStore& channel_data_store() {
  // Never destroyed: workers may still park payloads while the process exits.
  static auto* store = new ChannelDataStore;
  return *store;
}

}  // namespace zunelo::bridge
