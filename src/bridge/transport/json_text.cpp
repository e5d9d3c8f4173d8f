#include "bridge/transport/json_text.hpp"

#include <boost/json/array.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/string.hpp>
#include <cmath>
#include <cstdint>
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

// Accepts every event; notes a number beyond a double's range, which parse_json refuses once
// the whole text has parsed. The size limits are those of the value parse_json builds.
struct CheckHandler {
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  bool out_of_range = false;

  using ec = boost::system::error_code;
  using sv = boost::json::string_view;
  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_array_begin(ec&) { return true; }
  bool on_array_end(std::size_t, ec&) { return true; }
  bool on_object_begin(ec&) { return true; }
  bool on_object_end(std::size_t, ec&) { return true; }
  bool on_string_part(sv, std::size_t, ec&) { return true; }
  bool on_string(sv, std::size_t, ec&) { return true; }
  bool on_key_part(sv, std::size_t, ec&) { return true; }
  bool on_key(sv, std::size_t, ec&) { return true; }
  bool on_number_part(sv, ec&) { return true; }
  bool on_int64(std::int64_t, sv, ec&) { return true; }
  bool on_uint64(std::uint64_t, sv, ec&) { return true; }
  bool on_double(double d, sv, ec&) {
    out_of_range = out_of_range || !std::isfinite(d);
    return true;
  }
  bool on_bool(bool, ec&) { return true; }
  bool on_null(ec&) { return true; }
  bool on_comment_part(sv, ec&) { return true; }
  bool on_comment(sv, ec&) { return true; }
};

}  // namespace

Result<void> check_json(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  boost::json::basic_parser<CheckHandler> parser(options);
  boost::system::error_code ec;
  try {
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // As the value parser does: anything after the value is an error of its own.
    if (!ec && used < text.size()) ec = boost::json::error::extra_data;
  } catch (const std::bad_alloc&) {
    return fail("out of memory while parsing JSON");
  }
  if (ec) return fail(ec.message());
  if (parser.handler().out_of_range) return fail(kNumberOutOfRange);
  return {};
}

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
