/*
 * Provides the "window" service, through which a page acts on its window. A static table maps
 * command names to functions that return a JSON answer; handles only looks a name up there. handle
 * posts the call to the main thread, where it settles the window label, runs the table's function
 * and responds, so the answer comes after handle itself may have returned.
 */
#include "app/window_commands.hpp"

#include <boost/json/string.hpp>
#include <functional>
#include <map>

#include "app/app.hpp"
#include "bridge/args.hpp"

namespace zunelo::app {
namespace {

using Command =
    std::function<bridge::InvokeResponse(App&, const std::string& label, const bridge::Invoke&)>;

const std::map<std::string, Command, std::less<>>& commands() {
  static const std::map<std::string, Command, std::less<>> table = {
      // The title stays the configured one whatever the page does.
      {"title",
       [](App& app, const std::string& label, const bridge::Invoke&) {
         // An unknown label gives an empty title, not an error.
         const auto* entry = app.window_entry(label);
         return bridge::InvokeResponse::json(
             boost::json::value(boost::json::string(entry ? entry->title : "")));
       }},
      {"start_dragging",
       [](App& app, const std::string& label, const bridge::Invoke&) {
         // Without a window id the drag is skipped, and the page still gets null.
         if (auto id = app.window_id(label)) app.backend()->start_dragging(*id);
         return bridge::InvokeResponse::json("null");
       }},
      {"internal_toggle_maximize",
       [](App& app, const std::string& label, const bridge::Invoke&) {
         // With resizable false the call does nothing even if maximizable is true, and still
         // answers null.
         const auto* entry = app.window_entry(label);
         auto id = app.window_id(label);
         // A window without the maximize control cannot be maximized by a double click either.
         if (entry && id && entry->maximizable && entry->resizable)
           app.backend()->toggle_maximize(*id);
         return bridge::InvokeResponse::json("null");
       }},
  };
  return table;
}

}  // namespace

// app is captured by reference here and in the posted task, so it must outlive both.
Service window_group(App& app, std::string_view page_script) {
  Service service;
  service.name = "window";
  service.page_script = std::string(page_script);
  service.handles = [](std::string_view command) { return commands().contains(command); };
  service.handle = [&app](bridge::Invoke invoke) {
    // Window state lives on the main thread.
    app.post([&app, invoke = std::move(invoke)] {
      auto label_arg = bridge::optional_arg(invoke, "label");
      // This is a failed read; a missing label is a success with nothing in it, and keeps the
      // calling window's label below.
      if (!label_arg) {
        invoke.respond(bridge::InvokeResponse::error(label_arg.error().message));
        return;
      }
      std::string label = invoke.webview.window_label;
      if (*label_arg) {
        const auto* text = (*label_arg)->if_string();
        if (!text) {
          invoke.respond(bridge::InvokeResponse::error(
              bridge::arg_error(invoke.command, "label", "invalid type: expected a string")
                  .message));
          return;
        }
        label = std::string(*text);
      }
      // Counts on handles having been asked before dispatch, so that the command is in the table.
      auto it = commands().find(invoke.command);
      invoke.respond(it->second(app, label, invoke));
    });
  };
  return service;
}

}  // namespace zunelo::app
