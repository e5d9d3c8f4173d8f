#pragma once
// A picture decoded by the platform's image loaders.

#include <cstdint>
#include <vector>

namespace zunelo::platform {

// An encoded picture (PNG, JPEG, ICO, ...) decoded to 8-bit RGBA, rows top to bottom.
struct DecodedImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0, height = 0;
};

}  // namespace zunelo::platform
