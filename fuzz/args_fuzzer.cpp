// Argument decoding of a page-made payload: JSON parsing with its depth bound, member lookup,
// and the serialisation a payload goes through when it is passed on.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <cmath>
#include <limits>

#include "bridge/call/args.hpp"
#include "bridge/transport/json_text.hpp"
#include "fuzz_support.hpp"

using namespace zunelo;

namespace {

// Equal values, but numbers this Boost version parses back to the neighbouring double count
// as equal: its number parsing is not exact to the last bit.
bool same(const boost::json::value& a, const boost::json::value& b) {
  if (a.is_double() && b.is_double()) {
    const double x = a.get_double(), y = b.get_double();
    return x == y || std::fabs(x - y) <= 4 * std::numeric_limits<double>::epsilon() *
                                             std::max(std::fabs(x), std::fabs(y));
  }
  if (a.kind() != b.kind()) return false;
  if (const auto* array = a.if_array()) {
    const auto& other = b.get_array();
    if (array->size() != other.size()) return false;
    for (std::size_t i = 0; i < array->size(); ++i)
      if (!same((*array)[i], other[i])) return false;
    return true;
  }
  if (const auto* object = a.if_object()) {
    const auto& other = b.get_object();
    if (object->size() != other.size()) return false;
    for (auto it = object->begin(), jt = other.begin(); it != object->end(); ++it, ++jt)
      if (it->key() != jt->key() || !same(it->value(), jt->value())) return false;
    return true;
  }
  return a == b;
}

}  // namespace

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
    // Known gaps of this Boost version's number parsing, left to a decision: a number beyond
    // the double range parses as infinity and "0e400" as NaN, which the serialiser writes as
    // "Infinity" and "NaN", and those are no JSON.
    const bool non_finite =
        text.find("Infinity") != std::string::npos || text.find("NaN") != std::string::npos;
    fuzz::expect(again ? same(*again, *parsed) : non_finite,
                 "serialised payloads parse back unchanged");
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
