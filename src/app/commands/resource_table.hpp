#pragma once
// Host objects pages hold by id (images here). Ids are never reused within a launch.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace zunelo::app {

struct ImageResource {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

class ResourceTable {
 public:
  std::uint32_t add(ImageResource image);
  std::optional<ImageResource> image(std::uint32_t rid) const;
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, ImageResource> images_;
};

}  // namespace zunelo::app
