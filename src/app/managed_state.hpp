#pragma once
// Values registered once and looked up by type by any command handler.

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace zunelo::app {

class ManagedState {
 public:
  // Registers a value of type T; a second registration of the same type is ignored and
  // returns false, as the first value stays the one handlers see.
  template <class T>
  bool manage(T value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(typeid(T), std::make_shared<T>(std::move(value))).second;
  }

  // The registered value, or nullptr.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(typeid(T));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace zunelo::app
