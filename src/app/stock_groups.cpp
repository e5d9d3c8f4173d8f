#include "app/stock_groups.hpp"

#include <array>

#include "app/app.hpp"

namespace zunelo::app {
namespace {

constexpr std::array kStockOrder = {"path", "event",     "window", "webview",
                                    "app",  "resources", "image",  "menu"};

// The process environment as read at start.
struct EnvironmentRecord {
  std::vector<std::string> args;
};
// Scopes granted at run time: none in this program.
struct ScopeSet {};

Service empty_group(std::string name) {
  Service service;
  service.name = std::move(name);
  service.handles = [](std::string_view) { return false; };
  service.handle = [](bridge::Invoke) {};
  return service;
}

}  // namespace

Result<void> register_stock_groups(App& app) {
  for (const char* name : kStockOrder) {
    app.services().add(empty_group(name));
    if (auto done = app.services().setup_one(name, app, app.config().service_settings); !done)
      return done;
  }
  app.state().manage(EnvironmentRecord{});
  app.state().manage(ScopeSet{});
  return {};
}

}  // namespace zunelo::app
