#pragma once
// Payloads too large for script evaluation wait here until the page fetches them. One store
// per process, shared by all web views. Each payload belongs to the web view and document
// origin it was parked for, under an id nobody can guess: another document, even one that
// may call the fetch command, cannot take it.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"

namespace zunelo::bridge {

struct ChannelPayload {
  enum class Kind { Json, Bytes };
  Kind kind = Kind::Json;
  std::string data;  // JSON text or raw bytes

  static ChannelPayload json(std::string text) { return {Kind::Json, std::move(text)}; }
  static ChannelPayload bytes(std::string raw) { return {Kind::Bytes, std::move(raw)}; }
  bool operator==(const ChannelPayload&) const = default;
};

// Who may fetch a payload: the web view label and the origin (url_origin) of the document.
struct PayloadOwner {
  std::string webview;
  std::string origin;
  bool operator==(const PayloadOwner&) const = default;
};

// Data ids are 128 random bits as 32 lower-case hex digits.
inline constexpr std::size_t kDataIdLength = 32;

class ChannelDataStore {
 public:
  // Parks `payload` for `owner` under a fresh id. Fails only when the system has no random
  // bytes to give.
  Result<std::string> park(ChannelPayload payload, PayloadOwner owner);
  // Removes and returns the entry when `asker` owns it; nullopt otherwise (never parked,
  // already fetched, freed, or parked for another document), and the entry stays.
  std::optional<ChannelPayload> take(std::string_view id, const PayloadOwner& asker);

  // The web view starts loading a new document: what is parked now belongs to the old ones
  // and is freed when the load ends (page_loaded). Payloads parked in between are kept: they
  // may be the new document's.
  void page_loading(std::string_view webview);
  void page_loaded(std::string_view webview);
  // The web view is gone: all of its payloads are freed.
  void forget(std::string_view webview);
  std::size_t size();

 private:
  struct Entry {
    ChannelPayload payload;
    PayloadOwner owner;
    bool old_document = false;
  };
  template <typename Drop>
  void erase_if(Drop drop);

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The process-wide store.
ChannelDataStore& channel_data_store();

}  // namespace zunelo::bridge
