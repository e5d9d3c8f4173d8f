// The webview group: the web views of the windows (one per window, filling it).

#include <boost/json.hpp>
#include <cmath>
#include <functional>
#include <map>

#include "app/app.hpp"
#include "app/commands/command_args.hpp"
#include "app/commands/command_group.hpp"
#include "app/commands/stock_commands.hpp"
#include "bridge/call/refusals.hpp"

namespace zunelo::app {
namespace {

using boost::json::value;
using Command = std::function<bridge::InvokeResponse(App&, const std::string& label)>;

// A label naming no web view is refused, so that a page can tell that its call missed rather
// than read the size or the place of nothing. A window's only web view carries its label.
Command on_webview(std::function<value(App&, platform::WindowId)> query) {
  return [query = std::move(query)](App& app, const std::string& label) {
    auto id = app.window_id(label);
    if (!id) return bridge::InvokeResponse::error(bridge::refusal::webview_not_found());
    return bridge::InvokeResponse::json(query(app, *id));
  };
}

const std::map<std::string, Command, std::less<>>& commands() {
  static const std::map<std::string, Command, std::less<>> table = {
      {"get_all_webviews",
       [](App& app, const std::string&) {
         boost::json::array all;
         for (const auto& label : app.window_labels())
           all.push_back(boost::json::object{{"label", label}, {"windowLabel", label}});
         return bridge::InvokeResponse::json(all);
       }},
      // The web view fills its window.
      {"webview_position", on_webview([](App&, platform::WindowId) -> value {
         return boost::json::object{{"x", 0}, {"y", 0}};
       })},
      {"webview_size", on_webview([](App& app, platform::WindowId id) -> value {
         auto r = app.backend()->inner_rect(id);
         return boost::json::object{{"width", std::lround(r.width)},
                                    {"height", std::lround(r.height)}};
       })},
      // Developer tools stay off in this program.
      {"internal_toggle_devtools",
       on_webview([](App&, platform::WindowId) -> value { return nullptr; })},
  };
  return table;
}

}  // namespace

Service webview_group(App& app) {
  Service service = command_group("webview", {});
  service.handles = [](std::string_view command) { return commands().contains(command); };
  service.handle = [&app](bridge::Invoke invoke) {
    app.post([&app, invoke = std::move(invoke)] {
      auto label = label_arg(invoke, invoke.webview.webview_label);
      if (!label) {
        invoke.respond(bridge::InvokeResponse::error(label.error().message));
        return;
      }
      invoke.respond(commands().find(invoke.command)->second(app, *label));
    });
  };
  service.any_thread = true;
  return service;
}

}  // namespace zunelo::app
