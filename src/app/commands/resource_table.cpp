/*
 * Keeps images in a map under ids counted up from 1; a mutex guards every access, so several
 * threads can use one table.
 */
#include "app/commands/resource_table.hpp"

namespace zunelo::app {

std::uint32_t ResourceTable::add(ImageResource image) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_++;
  images_.emplace(rid, std::move(image));
  return rid;
}

std::optional<ImageResource> ResourceTable::image(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = images_.find(rid);
  if (it == images_.end()) return std::nullopt;
  // A copy, so the caller's image outlives a later close().
  return it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  return images_.erase(rid) > 0;
}

}  // namespace zunelo::app
