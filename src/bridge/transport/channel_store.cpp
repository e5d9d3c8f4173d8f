/*
 * Holds payloads in one map from id to entry, with a mutex guarding each access. An entry leaves
 * when its owner takes it, when a page load ends, or when its web view is forgotten.
 */
#include "bridge/transport/channel_store.hpp"

#include "bridge/transport/invoke_key.hpp"

namespace zunelo::bridge {

Result<std::string> ChannelDataStore::park(ChannelPayload payload, PayloadOwner owner) {
  // Two hex digits per byte: 16 random bytes make the 32-digit id. Drawn before locking, so other
  // threads do not wait for it.
  auto id = random_hex(kDataIdLength / 2);
  if (!id) return std::move(id).error();
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(*id, Entry{std::move(payload), std::move(owner)});
  return id;
}

std::optional<ChannelPayload> ChannelDataStore::take(std::string_view id,
                                                     const PayloadOwner& asker) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(std::string(id));
  if (found == entries_.end() || found->second.owner != asker) return std::nullopt;
  ChannelPayload payload = std::move(found->second.payload);
  entries_.erase(found);
  return payload;
}

template <typename Drop>
void ChannelDataStore::erase_if(Drop drop) {
  // Takes the lock itself; a caller already holding the mutex, which is not recursive, must not
  // call this.
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](auto& item) { return drop(item.second); });
}

void ChannelDataStore::page_loading(std::string_view webview) {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : entries_) {
    if (entry.owner.webview == webview) entry.old_document = true;
  }
}

void ChannelDataStore::page_loaded(std::string_view webview) {
  // A payload parked before page_loading is flagged and goes now; one parked since then has no
  // flag and stays until the next load.
  erase_if([&](const Entry& e) { return e.old_document && e.owner.webview == webview; });
}

void ChannelDataStore::forget(std::string_view webview) {
  erase_if([&](const Entry& e) { return e.owner.webview == webview; });
}

std::size_t ChannelDataStore::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

ChannelDataStore& channel_data_store() {
  // Never destroyed: workers may still park payloads while the process exits.
  static auto* store = new ChannelDataStore;
  return *store;
}

}  // namespace zunelo::bridge
