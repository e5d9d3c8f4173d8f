// The notification record a page sends with "notify", in object or array form, and the `web`
// argument beside it. One value is decoded as both: each decoder ignores what it does not know.

#include "bridge/transport/json_text.hpp"
#include "fuzz_support.hpp"
#include "notification/record.hpp"
#include "notification/web_options.hpp"

using namespace zunelo;

namespace {

bool lower_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

void decode_web(const boost::json::value& value) {
  auto web = notification::decode_web_options(value);
  if (!web) {
    fuzz::expect(!web.error().message.empty(), "a refusal of web says why");
    return;
  }
  // What the host keeps a notification under is a token it could have made, and a short tag.
  fuzz::expect(web->token.size() == notification::kTokenLength, "a token of 32 digits");
  for (char c : web->token) fuzz::expect(lower_hex(c), "a token of lower-case hex digits");
  fuzz::expect(web->tag.size() <= notification::kMaxTagBytes, "a tag within its limit");
  auto again = notification::decode_web_options(value);
  fuzz::expect(again && *again == *web, "decoding web is repeatable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto options = bridge::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!options) return 0;
  decode_web(*options);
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
