// Argument decoding of a page-made payload: JSON parsing with its depth bound, member lookup,
// and the serialisation a payload goes through when it is passed on.

#include <fuzzer/FuzzedDataProvider.h>

#include <boost/json/serialize.hpp>

#include "bridge/args.hpp"
#include "bridge/json_text.hpp"
#include "fuzz_support.hpp"

using namespace zunelo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string command = input.ConsumeRandomLengthString(32);
  const std::string key = input.ConsumeRandomLengthString(32);
  const bool as_bytes = input.ConsumeIntegralInRange(0, 7) == 0;
  const std::string body = input.ConsumeRemainingBytesAsString();

  bridge::Invoke invoke;
  invoke.command = command;
  if (as_bytes) {
    invoke.body = bridge::Bytes{body};
  } else {
    auto parsed = bridge::parse_json(body);
    if (!parsed) return 0;
    // What parses is passed on as text again, and reads back as the same value.
    const std::string text = boost::json::serialize(*parsed);
    auto again = bridge::parse_json(text);
    fuzz::expect(again && *again == *parsed, "serialised payloads parse back unchanged");
    invoke.body = std::move(*parsed);
  }

  auto required = bridge::required_arg(invoke, key);
  auto optional = bridge::optional_arg(invoke, key);
  if (required) {
    fuzz::expect(*required != nullptr, "a required argument is never null");
    fuzz::expect(!optional || *optional == nullptr || *optional == *required,
                 "both lookups find the same member");
  }
  fuzz::expect(required || !optional || *optional == nullptr || as_bytes,
               "an optional member found is also there when required");
  return 0;
}
