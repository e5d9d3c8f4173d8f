#pragma once
// Payloads too large for script evaluation wait here until the page fetches them. One store
// per process, shared by all web views.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zunelo::bridge {

struct ChannelPayload {
  enum class Kind { Json, Bytes };
  Kind kind = Kind::Json;
  std::string data;  // JSON text or raw bytes

  static ChannelPayload json(std::string text) { return {Kind::Json, std::move(text)}; }
  static ChannelPayload bytes(std::string raw) { return {Kind::Bytes, std::move(raw)}; }
  bool operator==(const ChannelPayload&) const = default;
};

class ChannelDataStore {
 public:
  // Parks `payload` under the next data id (0, 1, 2, ...) and returns that id.
  std::uint32_t park(ChannelPayload payload);
  // Removes and returns the entry; nullopt when there is none (never parked or fetched).
  std::optional<ChannelPayload> take(std::uint32_t id);

 private:
  std::atomic<std::uint32_t> next_id_{0};
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, ChannelPayload> entries_;
};

// The process-wide store.
ChannelDataStore& channel_data_store();

}  // namespace zunelo::bridge
