/*
 * Wraps a table of synchronous handlers as a service, whose two callbacks share one immutable copy
 * of the table and answer each call before returning.
 */
#include "app/commands/command_group.hpp"

#include <memory>

namespace zunelo::app {

Service command_group(std::string name, std::map<std::string, GroupCommand, std::less<>> commands) {
  auto table =
      std::make_shared<const std::map<std::string, GroupCommand, std::less<>>>(std::move(commands));
  Service service;
  service.name = std::move(name);
  service.handles = [table](std::string_view command) { return table->contains(command); };
  service.handle = [table](const bridge::Invoke& invoke) {
    // `at` throws for a name outside the table, so `handles` must have accepted the command.
    auto result = table->at(invoke.command)(invoke);
    invoke.respond(result ? bridge::InvokeResponse::json(*result)
                          : bridge::InvokeResponse::error(result.error().message));
  };
  return service;
}

}  // namespace zunelo::app
