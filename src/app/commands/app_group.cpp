// The app group: name, version and identity of the application.

#include <boost/json.hpp>

#include "app/app.hpp"
#include "app/commands/command_group.hpp"
#include "app/commands/stock_commands.hpp"
#include "bridge/names.hpp"

namespace zunelo::app {

using boost::json::value;

// Version of the shell code itself, reported by the shell-version command.
constexpr const char* kShellVersion = "0.1.0";

Service app_group(App& app, std::shared_ptr<ResourceTable> resources) {
  const Config& config = app.config();
  const std::string version = config.version.value_or(kVersion);
  const std::string name = config.product_name.value_or("Zunelo");
  const std::string identifier = config.identifier;
  const Icon icon = app.context().default_window_icon;
  Service service = command_group(
      "app",
      {
          {"version", [version](const bridge::Invoke&) -> Result<value> { return value(version); }},
          {"name", [name](const bridge::Invoke&) -> Result<value> { return value(name); }},
          {"identifier",
           [identifier](const bridge::Invoke&) -> Result<value> { return value(identifier); }},
          {bridge::names::kShellVersionCommand,
           [](const bridge::Invoke&) -> Result<value> { return value(kShellVersion); }},
          // Not installed from a recognised bundle format.
          {"bundle_type", [](const bridge::Invoke&) -> Result<value> { return value(nullptr); }},
          {"default_window_icon",
           [resources, icon](const bridge::Invoke&) -> Result<value> {
             if (icon.rgba.empty()) return value(nullptr);
             return value(
                 resources->add({{icon.rgba.begin(), icon.rgba.end()}, icon.width, icon.height}));
           }},
      });
  // Values taken at start; the resource table is behind its lock.
  service.any_thread = true;
  return service;
}

}  // namespace zunelo::app
