// The webview group: the web views of the windows (one per window, filling it).

#include <boost/json.hpp>
#include <cmath>
#include <functional>
#include <map>

#include "app/app.hpp"
#include "app/commands/command_args.hpp"
#include "app/commands/command_group.hpp"
#include "app/commands/stock_commands.hpp"

namespace zunelo::app {

using boost::json::value;

// Answers from a fixed table of commands. The work is posted to the app, so handle returns before
// the page has its answer.
Service webview_group(App& app) {
  Service service = command_group("webview", {});
  // Shared by every service made here, so the entries take the app as a parameter and capture
  // none. The transparent comparator lets handles look up a string_view without building a string.
  static const std::map<std::string, std::function<value(App&, const std::string&)>, std::less<>>
      table = {
          {"get_all_webviews",
           [](App& app, const std::string&) -> value {
             // Each window gives one entry with its label in both fields, so a window "main"
             // yields label "main" and windowLabel "main".
             boost::json::array all;
             for (const auto& label : app.window_labels())
               all.push_back(boost::json::object{{"label", label}, {"windowLabel", label}});
             return all;
           }},
          // The web view fills its window.
          {"webview_position",
           [](App&, const std::string&) -> value {
             return boost::json::object{{"x", 0}, {"y", 0}};
           }},
          {"webview_size",
           [](App& app, const std::string& label) -> value {
             auto id = app.window_id(label);
             // A label without a window answers null here, not an error.
             if (!id) return nullptr;
             auto r = app.backend()->inner_rect(*id);
             return boost::json::object{{"width", std::lround(r.width)},
                                        {"height", std::lround(r.height)}};
           }},
          // Developer tools stay off in this program.
          {"internal_toggle_devtools", [](App&, const std::string&) -> value { return nullptr; }},
      };
  service.handles = [](std::string_view command) { return table.contains(command); };
  service.handle = [&app](bridge::Invoke invoke) {
    app.post([&app, invoke = std::move(invoke)] {
      auto label = label_arg(invoke, invoke.webview.webview_label);
      // Resolved before the lookup for every command, so a bad label fails even those that ignore
      // it.
      if (!label) {
        invoke.respond(bridge::InvokeResponse::error(label.error().message));
        return;
      }
      // at throws for an unknown name, so handle may only be called for a command that handles
      // accepted.
      invoke.respond(bridge::InvokeResponse::json(table.at(invoke.command)(app, *label)));
    });
  };
  return service;
}

}  // namespace zunelo::app
