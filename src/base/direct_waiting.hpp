#pragma once
// The calls of one page that wait for their answer, on the extension's side of a direct
// channel. `Promise` is whatever settles a call; nothing here touches it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zunelo::direct {

// Calls of one page waiting for their answer at once; one more is refused there and then, so
// that a page cannot make the host hold what it likes.
inline constexpr std::size_t kMaxWaitingCalls = 4096;

template <typename Promise>
class WaitingCalls {
 public:
  struct Call {
    std::uint64_t id = 0;
    std::uint64_t document = 0;
    // Its frame was written whole: the host may have run it.
    bool sent = false;
    Promise promise;
  };

  // The new call's id; nothing when kMaxWaitingCalls are waiting already.
  std::optional<std::uint64_t> add(std::uint64_t document, Promise promise) {
    if (calls_.size() >= kMaxWaitingCalls) return std::nullopt;
    const std::uint64_t id = ++last_id_;
    calls_.emplace(id, Call{id, document, false, std::move(promise)});
    return id;
  }

  void mark_sent(std::uint64_t id) {
    if (auto found = calls_.find(id); found != calls_.end()) found->second.sent = true;
  }

  // The call an answer settles, taken out; nothing for an id that is not waiting (its document
  // is gone, or the host made it up).
  std::optional<Call> take(std::uint64_t id) {
    auto found = calls_.find(id);
    if (found == calls_.end()) return std::nullopt;
    Call call = std::move(found->second);
    calls_.erase(found);
    return call;
  }

  // The document is gone: its calls never settle. Whether it had any.
  bool forget(std::uint64_t document) {
    return std::erase_if(calls_, [document](const auto& item) {
             return item.second.document == document;
           }) > 0;
  }

  // Every call, in the order they were made (the channel closed).
  std::vector<Call> take_all() {
    std::vector<Call> out;
    out.reserve(calls_.size());
    for (auto& [id, call] : calls_) out.push_back(std::move(call));
    calls_.clear();
    return out;
  }

  std::size_t size() const { return calls_.size(); }

 private:
  std::map<std::uint64_t, Call> calls_;
  std::uint64_t last_id_ = 0;
};

}  // namespace zunelo::direct
