#include "bridge/transport/json_text.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <new>

namespace zunelo::bridge {

Result<boost::json::value> parse_json(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kMaxJsonDepth;
  boost::system::error_code ec;
  try {
    boost::json::value value = boost::json::parse(text, ec, {}, options);
    if (ec) return fail(ec.message());
    return value;
  } catch (const std::bad_alloc&) {
    // The error_code overload still allocates; a huge body must not take the host down.
    return fail("out of memory while parsing JSON");
  }
}

}  // namespace zunelo::bridge
