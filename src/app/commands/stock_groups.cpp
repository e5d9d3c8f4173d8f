/*
 * Builds the built-in command groups and adds them to the application's services, setting each one
 * up before the next is added and stopping at the first setup that fails. The event bus comes
 * first, because the window hooks, the application and the event group all share it. The record of
 * pending closes links the window hooks, which note the question, with the close answer group,
 * which takes the reply.
 */
#include "app/commands/stock_groups.hpp"

#include <array>

#include "app/app.hpp"
#include "app/commands/stock_commands.hpp"
#include "app/commands/window_commands.hpp"
#include "app/commands/window_events.hpp"
#include "bridge/acl/origin.hpp"
#include "bridge/call/refusals.hpp"
#include "bridge/events/event_commands.hpp"
#include "bridge/names.hpp"
#include "bridge/page/page_scripts.hpp"
#include "bridge/transport/channel_fetch.hpp"

namespace zunelo::app {
namespace {

// A group that claims its name but handles no command: handles refuses every name, and a call that
// still reaches handle is answered as command not found, so the page is not left waiting.
Service group(std::string name, std::string_view page_script = {}) {
  Service service;
  service.name = std::move(name);
  service.page_script = std::string(page_script);
  service.handles = [](std::string_view) { return false; };
  service.handle = [](const bridge::Invoke& invoke) {
    invoke.respond(
        bridge::InvokeResponse::error(bridge::refusal::command_not_found(invoke.command)));
  };
  return service;
}

Service event_group(std::shared_ptr<bridge::EventBus> bus) {
  auto target = bridge::event_commands(std::move(bus));
  Service service;
  service.name = "event";
  // The listener table has its lock and scripts go out through App::eval from any thread; what
  // a listen reads of the window table runs where eval reports it queued, on the loop.
  service.any_thread = true;
  service.page_script = std::string(bridge::event_page_script());
  service.handles = target.handles;
  service.handle = target.handle;
  return service;
}

}  // namespace

Result<void> register_stock_groups(App& app) {
  auto bus = std::make_shared<bridge::EventBus>();
  // The bus keeps a reference to app in both callbacks, so app must outlive it.
  bus->eval = [&app](const std::string& webview, std::string script,
                     bridge::EventBus::Queued queued) {
    app.eval(webview, std::move(script), std::move(queued));
  };
  // A window's only web view carries its label.
  bus->document_origin = [&app](const std::string& webview) {
    const std::string url = app.document_url(webview);
    // Without a document there is no URL to parse, and the origin is left empty.
    return url.empty() ? std::string() : bridge::url_origin(url);
  };
  auto closes = std::make_shared<PendingCloses>();
  install_window_events(app, bus, closes);
  app.set_event_bus(bus);
  // One table for three groups: resources_group closes ids in the same table that app_group and
  // image_group are given.
  auto resources = std::make_shared<ResourceTable>();
  std::array groups = {
      path_group(app, bridge::path_page_script()),
      event_group(bus),
      window_group(app, bridge::window_page_script()),
      webview_group(app),
      app_group(app, resources),
      resources_group(resources),
      image_group(app, resources),
      group("menu"),
  };
  for (auto& service : groups) {
    // Copied first, because the service is moved away before setup_one needs its name.
    const std::string name = service.name;
    app.services().add(std::move(service));
    if (auto done = app.services().setup_one(name, app, app.config().service_settings); !done)
      return done;
  }

  auto target = bridge::channel_service_target();
  Service channel;
  channel.name = bridge::names::kChannelGroup;
  channel.handles = target.handles;
  channel.handle = target.handle;
  // The parked payloads are behind the store's lock.
  channel.any_thread = true;
  app.services().add(std::move(channel));
  if (auto done = app.services().setup_one(bridge::names::kChannelGroup, app,
                                           app.config().service_settings);
      !done)
    return done;

  app.services().add(close_answer_group(app, closes));
  return app.services().setup_one(bridge::names::kCloseGroup, app, app.config().service_settings);
}

}  // namespace zunelo::app
