// The notification record a page sends with "notify", in object or array form.

#include "bridge/transport/json_text.hpp"
#include "fuzz_support.hpp"
#include "notification/record.hpp"

using namespace zunelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto options = bridge::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!options) return 0;
  auto record = notification::decode_notification(*options);
  if (!record) {
    fuzz::expect(!record.error().message.empty(), "a refusal says why");
    return 0;
  }
  // Decoding reads the record only; the same value decodes the same way again.
  auto again = notification::decode_notification(*options);
  fuzz::expect(again && again->title == record->title && again->body == record->body &&
                   again->extra == record->extra,
               "decoding is repeatable");
  return 0;
}
