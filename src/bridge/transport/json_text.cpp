#include "bridge/transport/json_text.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <cmath>
#include <new>
#include <vector>

namespace zunelo::bridge {
namespace {

// Iterative: the depth is bounded, but a walk needs no stack frames per level either way.
bool has_non_finite_number(const boost::json::value& root) {
  std::vector<const boost::json::value*> pending{&root};
  while (!pending.empty()) {
    const boost::json::value* value = pending.back();
    pending.pop_back();
    if (const auto* number = value->if_double(); number && !std::isfinite(*number)) return true;
    if (const auto* array = value->if_array()) {
      for (const auto& item : *array) pending.push_back(&item);
    } else if (const auto* object = value->if_object()) {
      for (const auto& member : *object) pending.push_back(&member.value());
    }
  }
  return false;
}

}  // namespace

Result<boost::json::value> parse_json(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  boost::system::error_code ec;
  try {
    boost::json::value value = boost::json::parse(text, ec, {}, options);
    if (ec) return fail(ec.message());
    // The parser turns 1e400 into infinity, which the writer would emit as "Infinity": not JSON.
    if (has_non_finite_number(value)) return fail(kNumberOutOfRange);
    return value;
  } catch (const std::bad_alloc&) {
    // The error_code overload still allocates; a huge body must not take the host down.
    return fail("out of memory while parsing JSON");
  }
}

}  // namespace zunelo::bridge
