/*
 * Answers the commands pages send about windows and monitors. A call may arrive on any thread;
 * window_group posts it to the main thread, resolves the label and looks the command up in one
 * table. That table joins the commands that need no window with the actions and queries, which
 * on_window wraps so that they run only once the label has led to a live window. Queries return a
 * plain JSON value, while actions build the response themselves.
 */
#include "app/commands/window_commands.hpp"

#include <boost/json.hpp>
#include <cmath>
#include <functional>
#include <map>

#include "app/app.hpp"
#include "app/commands/command_args.hpp"
#include "bridge/call/args.hpp"
#include "bridge/call/refusals.hpp"
#include "platform/geometry.hpp"
#include "platform/window.hpp"

namespace zunelo::app {
namespace {

using boost::json::object;
using boost::json::value;

// Rounds to whole numbers, halves away from zero: 10.5 becomes 11 and -10.5 becomes -11.
value position_json(double x, double y) {
  return object{{"x", std::lround(x)}, {"y", std::lround(y)}};
}
value size_json(double width, double height) {
  return object{{"width", std::lround(width)}, {"height", std::lround(height)}};
}

// Positions and sizes are rounded, but the scale factor keeps its fraction, such as 1.25.
value monitor_json(const platform::Monitor& m) {
  return object{{"name", m.name},
                {"position", position_json(m.area.x, m.area.y)},
                {"size", size_json(m.area.width, m.area.height)},
                {"workArea", object{{"position", position_json(m.work_area.x, m.work_area.y)},
                                    {"size", size_json(m.work_area.width, m.work_area.height)}}},
                {"scaleFactor", m.scale_factor}};
}

// The left and top edges belong to the rectangle, the right and bottom ones do not. With monitors
// at x 0 and x 1920, each 1920 wide, the point 1920 is on the second only, so neighbours never
// share a point.
bool contains(const platform::Rect& r, double x, double y) {
  return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
}

// The first monitor holding the point wins, which matters when monitors mirror each other. A point
// outside them all gives null rather than an error.
value monitor_at(App& app, double x, double y) {
  for (const auto& m : app.backend()->monitors())
    if (contains(m.area, x, y)) return monitor_json(m);
  return nullptr;
}

bridge::InvokeResponse answer(const value& v) {
  return bridge::InvokeResponse::json(v);
}

// Commands that read one fact of a window.
using Query = std::function<value(App&, platform::WindowId, const WindowEntry&)>;

// Built on the first call and only read afterwards. The std::less<> comparator lets a string_view
// be looked up without making a string.
const std::map<std::string, Query, std::less<>>& queries() {
  static const std::map<std::string, Query, std::less<>> table = {
      {"inner_size",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         auto r = app.backend()->inner_rect(id);
         return size_json(r.width, r.height);
       }},
      {"outer_size",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         auto r = app.backend()->outer_rect(id);
         return size_json(r.width, r.height);
       }},
      {"inner_position",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         auto r = app.backend()->inner_rect(id);
         return position_json(r.x, r.y);
       }},
      {"outer_position",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         auto r = app.backend()->outer_rect(id);
         return position_json(r.x, r.y);
       }},
      {"scale_factor",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         return app.backend()->scale_factor(id);
       }},
      {"is_fullscreen",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         return app.backend()->is_fullscreen(id);
       }},
      {"is_minimized",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         return app.backend()->is_minimized(id);
       }},
      {"is_maximized",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         return app.backend()->is_maximized(id);
       }},
      {"is_focused",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         return app.backend()->is_focused(id);
       }},
      {"is_visible",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         return app.backend()->is_visible(id);
       }},
      {"is_decorated",
       [](App&, platform::WindowId, const WindowEntry& e) -> value { return e.decorations; }},
      {"is_resizable",
       [](App&, platform::WindowId, const WindowEntry& e) -> value { return e.resizable; }},
      {"is_maximizable",
       [](App&, platform::WindowId, const WindowEntry& e) -> value { return e.maximizable; }},
      {"is_minimizable",
       [](App&, platform::WindowId, const WindowEntry& e) -> value { return e.minimizable; }},
      {"is_closable",
       [](App&, platform::WindowId, const WindowEntry& e) -> value { return e.closable; }},
      {"is_always_on_top",
       [](App&, platform::WindowId, const WindowEntry& e) -> value { return e.always_on_top; }},
      {"is_enabled", [](App&, platform::WindowId, const WindowEntry&) -> value { return true; }},
      {"theme",
       [](App& app, platform::WindowId, const WindowEntry& e) -> value {
         // A theme set on the window itself wins; the desktop's setting is asked for only when
         // there is none.
         const bool dark = e.theme ? *e.theme == Theme::Dark : app.backend()->dark_theme();
         return dark ? "dark" : "light";
       }},
      {"current_monitor",
       [](App& app, platform::WindowId id, const WindowEntry&) -> value {
         auto r = app.backend()->outer_rect(id);
         // The centre of the outer frame decides. A window at x 1800 that is 400 wide has its
         // centre at 2000, so it counts as being on a monitor that starts at 1920, although its
         // left edge is not. The answer is null when the centre is on no monitor.
         return monitor_at(app, r.x + r.width / 2, r.y + r.height / 2);
       }},
      {"primary_monitor",
       [](App& app, platform::WindowId, const WindowEntry&) -> value {
         auto m = app.backend()->primary_monitor();
         // The backend may name no primary monitor, and the page then gets null.
         return m ? monitor_json(*m) : value(nullptr);
       }},
      {"available_monitors",
       [](App& app, platform::WindowId, const WindowEntry&) -> value {
         boost::json::array all;
         for (const auto& m : app.backend()->monitors()) all.push_back(monitor_json(m));
         return all;
       }},
      {"cursor_position",
       [](App& app, platform::WindowId, const WindowEntry&) -> value {
         auto [x, y] = app.backend()->cursor_position();
         return position_json(x, y);
       }},
  };
  return table;
}

// Commands that act on one window; the label is resolved before they run.
using Action = std::function<bridge::InvokeResponse(App&, platform::WindowId, const WindowEntry&)>;

const std::map<std::string, Action, std::less<>>& actions() {
  static const std::map<std::string, Action, std::less<>> table = {
      // The title stays the configured one whatever the page does.
      {"title", [](App&, platform::WindowId,
                   const WindowEntry& e) { return answer(boost::json::string(e.title)); }},
      {"start_dragging",
       [](App& app, platform::WindowId id, const WindowEntry&) {
         app.backend()->start_dragging(id);
         return bridge::InvokeResponse::json("null");
       }},
      {"internal_toggle_maximize",
       [](App& app, platform::WindowId id, const WindowEntry& e) {
         // A window without the maximize control cannot be maximized by a double click either.
         if (e.maximizable && e.resizable) app.backend()->toggle_maximize(id);
         return bridge::InvokeResponse::json("null");
       }},
      // Closes the window without asking its pages again.
      {"destroy",
       [](App& app, platform::WindowId, const WindowEntry& e) {
         app.destroy_window(e.label);
         return bridge::InvokeResponse::json("null");
       }},
  };
  return table;
}

using Command =
    std::function<bridge::InvokeResponse(App&, const std::string& label, const bridge::Invoke&)>;

// A label naming no window is refused, so that a page can tell that its call missed.
Command on_window(Action action) {
  return [action = std::move(action)](App& app, const std::string& label, const bridge::Invoke&) {
    // Both lookups must succeed: the entry holds the recorded traits such as title and
    // decorations, and the id is what the backend is asked with. They are made anew on each call,
    // so a window closed since the last one is refused.
    const auto* entry = app.window_entry(label);
    auto id = app.window_id(label);
    if (!entry || !id) return bridge::InvokeResponse::error(bridge::refusal::window_not_found());
    return action(app, *id, *entry);
  };
}

// The merged table, filled once by the lambda. emplace keeps the entry already there, so if a name
// occurred twice, a command listed directly here would win over an action, and an action over a
// query.
const std::map<std::string, Command, std::less<>>& commands() {
  static const std::map<std::string, Command, std::less<>> table = [] {
    // These two ignore the label, so they answer even when it names no window.
    std::map<std::string, Command, std::less<>> table = {
        {"get_all_windows",
         [](App& app, const std::string&, const bridge::Invoke&) {
           boost::json::array labels;
           for (const auto& label : app.window_labels()) labels.emplace_back(label);
           return answer(labels);
         }},
        {"monitor_from_point",
         [](App& app, const std::string&, const bridge::Invoke& invoke) {
           auto x = bridge::required_arg(invoke, "x");
           auto y = bridge::required_arg(invoke, "y");
           // When both coordinates are missing, the error for x is the one reported.
           if (!x) return bridge::InvokeResponse::error(x.error().message);
           if (!y) return bridge::InvokeResponse::error(y.error().message);
           // The refusal names the first argument that is not a number: x 5 with y "3" blames y,
           // while x "5" blames x whatever y is.
           if (!(*x)->is_number() || !(*y)->is_number())
             return bridge::InvokeResponse::error(
                 bridge::refusal::invalid_args(invoke.command, (*x)->is_number() ? "y" : "x",
                                               bridge::refusal::expected_type("a number")));
           // Integers and fractions are both accepted, since to_number converts either kind to
           // double.
           return answer(monitor_at(app, (*x)->to_number<double>(), (*y)->to_number<double>()));
         }},
    };
    for (const auto& [name, action] : actions()) table.emplace(name, on_window(action));
    // An init-capture: capturing a structured binding by name is newer than some compilers.
    for (const auto& [name, query] : queries())
      table.emplace(
          name, on_window([query = query](App& app, platform::WindowId id, const WindowEntry& e) {
            return answer(query(app, id, e));
          }));
    return table;
  }();
  return table;
}

}  // namespace

// The handler keeps a reference to app and uses it in work posted for later, so app must outlive
// the service.
Service window_group(App& app, std::string_view page_script) {
  Service service;
  service.name = "window";
  service.page_script = std::string(page_script);
  // May be asked from any thread, as the table does not change once it is built.
  service.handles = [](std::string_view command) { return commands().contains(command); };
  // Taken by value and moved into the posted work, because the answer is given after this function
  // has returned.
  service.handle = [&app](bridge::Invoke invoke) {
    // Window state lives on the main thread.
    app.post([&app, invoke = std::move(invoke)] {
      // The calling page's own window is passed as the label to use by default. A bad label is
      // answered with an error, so the call still gets its one response.
      auto label = label_arg(invoke, invoke.webview.window_label);
      if (!label) {
        invoke.respond(bridge::InvokeResponse::error(label.error().message));
        return;
      }
      // The result is not compared with end(), so handle must be called only for a command that
      // handles has accepted.
      auto it = commands().find(invoke.command);
      invoke.respond(it->second(app, *label, invoke));
    });
  };
  // The handler itself only posts, so it can be entered from any thread.
  service.any_thread = true;
  return service;
}

}  // namespace zunelo::app
