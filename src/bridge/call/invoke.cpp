/*
 * Both functions serialise their input with Boost.JSON and hand the text to the factories that
 * store it unchanged.
 */
#include "bridge/call/invoke.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace zunelo::bridge {

InvokeResponse InvokeResponse::json(const boost::json::value& value) {
  return json(boost::json::serialize(value));
}

InvokeResponse InvokeResponse::error(std::string_view message) {
  return error_json(boost::json::serialize(boost::json::string(message)));
}

}  // namespace zunelo::bridge
