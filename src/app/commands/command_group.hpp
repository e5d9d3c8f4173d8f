#pragma once
// A stock group built from a table of synchronous commands answering JSON or an error text.

#include <boost/json/value.hpp>
#include <functional>
#include <map>
#include <string>

#include "app/service.hpp"
#include "base/result.hpp"

namespace zunelo::app {

using GroupCommand = std::function<Result<boost::json::value>(const bridge::Invoke&)>;

Service command_group(std::string name, std::map<std::string, GroupCommand, std::less<>> commands);

}  // namespace zunelo::app
