// The resources group: host objects pages hold by id.

#include <boost/json.hpp>

#include "app/commands/command_args.hpp"
#include "app/commands/command_group.hpp"
#include "app/commands/stock_commands.hpp"

namespace zunelo::app {

using boost::json::value;

Service resources_group(std::shared_ptr<ResourceTable> resources) {
  Service service = command_group(
      "resources", {{"close", [resources](const bridge::Invoke& invoke) -> Result<value> {
                       auto rid = rid_arg(invoke);
                       if (!rid) return std::move(rid).error();
                       resources->close(*rid);
                       return value(nullptr);
                     }}});
  // The table is behind its lock.
  service.any_thread = true;
  return service;
}

}  // namespace zunelo::app
