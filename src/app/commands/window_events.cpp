#include "app/commands/window_events.hpp"

#include <boost/json.hpp>

#include "app/app.hpp"
#include "app/commands/command_args.hpp"
#include "base/utf8.hpp"
#include "bridge/call/args.hpp"
#include "bridge/call/dispatch.hpp"
#include "bridge/call/refusals.hpp"
#include "bridge/names.hpp"
#include "bridge/transport/invoke_key.hpp"
#include "platform/window.hpp"

namespace zunelo::app {
namespace {

std::optional<std::string> random_token() {
  auto token = bridge::random_hex(16);
  return token ? std::optional(std::move(*token)) : std::nullopt;
}

std::string window_event(std::string_view suffix) {
  return std::string(bridge::names::kWindowEventPrefix) + std::string(suffix);
}

boost::json::object size_json(int width, int height) {
  return {{"width", width}, {"height", height}};
}

}  // namespace

namespace detail {

Result<DragEmission> drag_emission(const platform::DragEvent& event) {
  boost::json::array paths;
  for (const auto& path : event.paths) {
    if (utf8_lossy(path) != path) return fail("path contains invalid UTF-8 characters");
    paths.emplace_back(path);
  }
  boost::json::object position{{"x", event.x}, {"y", event.y}};
  switch (event.kind) {
    case platform::DragKind::Enter:
      return DragEmission{"drag-enter",
                          boost::json::object{{"paths", paths}, {"position", position}}};
    case platform::DragKind::Over:
      return DragEmission{"drag-over", boost::json::object{{"position", position}}};
    case platform::DragKind::Drop:
      return DragEmission{"drag-drop",
                          boost::json::object{{"paths", paths}, {"position", position}}};
    case platform::DragKind::Leave:
      return DragEmission{"drag-leave", nullptr};
  }
  return fail("unknown drag event");
}

}  // namespace detail

void PendingCloses::asked(const std::string& window, std::string token,
                          std::set<std::string> webviews) {
  std::lock_guard lock(mutex_);
  pending_[window] = {std::move(token), std::move(webviews)};
}

std::optional<std::string> PendingCloses::take(const std::string& webview, std::string_view token) {
  std::lock_guard lock(mutex_);
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    if (!it->second.webviews.contains(webview) ||
        !bridge::detail::keys_equal(it->second.token, token))
      continue;
    std::string window = it->first;
    pending_.erase(it);
    agreed_.insert(window);
    return window;
  }
  return std::nullopt;
}

bool PendingCloses::confirm(const std::string& window) {
  std::lock_guard lock(mutex_);
  return agreed_.erase(window) > 0;
}

void PendingCloses::forget_webview(const std::string& webview) {
  std::lock_guard lock(mutex_);
  for (auto& [window, asked] : pending_) asked.webviews.erase(webview);
}

void PendingCloses::forget_window(const std::string& window) {
  std::lock_guard lock(mutex_);
  pending_.erase(window);
  agreed_.erase(window);
}

std::map<std::string, std::vector<std::uint32_t>> close_holders(
    const bridge::ListenerTable& listeners, const std::string& window_label) {
  using Kind = bridge::EventTarget::Kind;
  // Listeners for everything (Any) do not hold the close; only those for this window do.
  return listeners.ids_with(window_event("close-requested"), [&](const bridge::Listener& listener) {
    const auto& target = listener.target;
    return listener.top_origin &&
           (target.kind == Kind::Window || target.kind == Kind::WebviewWindow) &&
           target.label == window_label;
  });
}

Service close_answer_group(App& app, std::shared_ptr<PendingCloses> closes) {
  Service service;
  service.name = bridge::names::kCloseGroup;
  service.handles = [](std::string_view command) { return command == "allow"; };
  service.handle = [&app, closes](bridge::Invoke invoke) {
    auto refuse = [&invoke] {
      invoke.respond(bridge::InvokeResponse::error(
          bridge::refusal::not_allowed(bridge::names::kCloseAllowCommand)));
    };
    // The token went only to the documents that were asked: any other document of the web
    // view (a sub-frame of another origin) cannot know it.
    auto token = bridge::required_arg(invoke, "token");
    if (!token || !(*token)->is_string()) return refuse();
    // Taken when the call arrives: a later document of the same web view was never asked.
    auto window = closes->take(invoke.webview.webview_label, (*token)->get_string());
    if (!window) return refuse();
    // The page API also names the window it answers for.
    if (auto label = bridge::optional_arg(invoke, "label");
        !label || (*label && !((*label)->is_string() && (*label)->get_string() == *window)))
      return refuse();
    // On the loop thread, where a later start's request for the window may have withdrawn it.
    app.post([&app, closes, window = *window] {
      if (closes->confirm(window)) app.destroy_window(window);
    });
    invoke.respond(bridge::InvokeResponse::json("null"));
  };
  // The pending closes are behind their lock; the window is closed on the loop thread.
  service.any_thread = true;
  return service;
}

void install_window_events(App& app, std::shared_ptr<bridge::EventBus> bus,
                           std::shared_ptr<PendingCloses> closes) {
  WebviewHooks& hooks = app.hooks();
  hooks.window_events = [&app, bus, closes](const std::string& label) {
    auto to_window = [bus, label](std::string_view suffix, const boost::json::value& payload) {
      (void)bridge::emit(*bus, window_event(suffix), payload, bridge::EventFilter::window(label));
    };
    platform::WindowEvents events;
    events.resized = [to_window](int width, int height) {
      to_window("resize", size_json(width, height));
    };
    events.moved = [to_window](int x, int y) {
      to_window("move", boost::json::object{{"x", x}, {"y", y}});
    };
    events.destroyed = [to_window, closes, label] {
      closes->forget_window(label);
      to_window("destroyed", nullptr);
    };
    events.focus_changed = [to_window](bool focused) {
      to_window(focused ? "focus" : "blur", nullptr);
    };
    events.scale_changed = [to_window](double scale, int width, int height) {
      to_window("scale-change",
                boost::json::object{{"scaleFactor", scale}, {"size", size_json(width, height)}});
    };
    // The desktop reports each theme setting on its own, often without changing the outcome:
    // the page hears of a change only. Main thread only, like the window.
    auto last_dark = std::make_shared<bool>(app.backend() && app.backend()->dark_theme());
    events.theme_changed = [to_window, last_dark](bool dark) {
      if (dark == *last_dark) return;
      *last_dark = dark;
      to_window("theme-changed", dark ? "dark" : "light");
    };
    return events;
  };
  hooks.close_requested = [bus, closes](const std::string& label) {
    auto holders = close_holders(bus->listeners, label);
    std::map<std::string, bridge::CloseQuestion, std::less<>> questions;
    // One token per request, for the documents asked. Without one no answer could be told
    // from a guess: the close is not held then.
    if (auto token = holders.empty() ? std::nullopt : random_token()) {
      std::set<std::string> asked;
      for (auto& [webview, ids] : holders) {
        asked.insert(webview);
        questions[webview] = {*token, std::move(ids)};
      }
      closes->asked(label, *token, std::move(asked));
    }
    bridge::deliver(*bus, window_event("close-requested"), "null",
                    bridge::EventFilter::window(label), questions);
    return !questions.empty();
  };
  // Listeners registered by a document that is gone hold nothing and hear nothing more; the
  // next document registers its own.
  hooks.document_gone = [bus, closes](const std::string& label) {
    bus->listeners.drop_webview(label);
    closes->forget_webview(label);
  };
  // The user asked for the window again (a later start): a close no page has let through yet
  // is off, so the window that start was told about stays.
  hooks.brought_to_front = [closes](const std::string& label) { closes->forget_window(label); };
  hooks.created = [bus](const std::string& label) {
    (void)bridge::emit(*bus, window_event("window-created"), boost::json::object{{"label", label}});
    (void)bridge::emit(*bus, window_event("webview-created"),
                       boost::json::object{{"label", label}});
  };
  // The only web view of a window carries the window's label, so drags go to that label.
  hooks.drag = [bus](const std::string& label, const platform::DragEvent& event) {
    auto emission = detail::drag_emission(event);
    if (!emission) return;  // not delivered
    (void)bridge::emit(*bus, window_event(emission->suffix), emission->payload,
                       bridge::EventFilter::labelled(label));
  };
}

}  // namespace zunelo::app
