#include "app/bridge_setup.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.hpp"
#include "app/app_origin_options.hpp"
#include "app/off_loop_calls.hpp"
#include "base/runtime.hpp"
#include "bridge/acl/authorize.hpp"
#include "bridge/acl/capability_table.hpp"
#include "bridge/acl/origin.hpp"
#include "bridge/app_origin/assets.hpp"
#include "bridge/call/dispatch.hpp"
#include "bridge/events/event_bus.hpp"
#include "bridge/names.hpp"
#include "bridge/page/page_scripts.hpp"
#include "bridge/transport/channel_store.hpp"
#include "bridge/transport/direct_channels.hpp"
#include "bridge/transport/fallback.hpp"
#include "bridge/transport/ipc_endpoint.hpp"
#include "platform/scheme.hpp"

namespace zunelo::app {
namespace {

// Custom schemes are reached as NAME://localhost/ with this engine.
constexpr bridge::UrlStyle kStyle = bridge::UrlStyle::CustomScheme;

struct BridgeState {
  std::unique_ptr<bridge::Authorizer> authorizer;
  bridge::BridgeHost host;
  std::unique_ptr<bridge::IpcEndpoint> endpoint;
  std::unique_ptr<bridge::FallbackChannel> fallback;
  bridge::BridgeHost direct_host;
  std::unique_ptr<OffLoopCalls> off_loop;
  std::unique_ptr<bridge::IpcEndpoint> direct_endpoint;
  // Last: its thread ends before what it serves calls with.
  std::unique_ptr<bridge::DirectChannels> direct;
};

// Runs a script in the web view's page (App::eval takes its direct channel when it has one
// open). Any thread.
std::function<void(std::string)> page_eval(App& app, const std::string& label) {
  return [&app, label](std::string script) { app.eval(label, std::move(script)); };
}

// The web view of `label` as the bridge sees it, or nothing once it is gone (main thread).
std::optional<bridge::WebviewRef> webview_ref(App& app, const std::string& label) {
  if (!app.window_id(label)) return std::nullopt;
  return bridge::WebviewRef{label, label, page_eval(app, label)};
}

bridge::PageScriptValues page_script_values(App& app, const BridgeState& state,
                                            const WindowEntry& entry) {
  bridge::PageScriptValues values;
  values.invoke_key = state.host.invoke_key;
  values.window_label = entry.label;
  values.webview_label = entry.label;
  values.platform = bridge::PagePlatform::Linux;
  values.url_style = kStyle;
  values.https_endpoints = entry.use_https_scheme;
  values.freeze_prototype = app.config().app.security.freeze_prototype;
  values.plugin_scripts = app.services().page_scripts();
  values.global_page_api = app.config().app.global_page_api;
  values.global_page_api_scripts = app.context().global_page_api_scripts;
  return values;
}

}  // namespace

Result<void> install_bridge(App& app, std::string invoke_key) {
  auto table = bridge::app_capability_table();
  if (!table) return std::move(table).error();

  auto state = std::make_shared<BridgeState>();
  state->authorizer =
      std::make_unique<bridge::Authorizer>(std::move(*table), bridge::app_origin_rules(kStyle));
  state->host.invoke_key = std::move(invoke_key);
  state->host.authorize = bridge::authorize_with(*state->authorizer);
  state->host.find_service =
      [&app](std::string_view group) -> std::optional<bridge::CommandTarget> {
    auto service = app.services().find(group);
    if (!service) return std::nullopt;
    return bridge::CommandTarget{service->handles, service->handle};
  };
  // Large bodies are decoded on the worker pool; the call goes on on the loop thread.
  const bridge::Offload offload = [&app](std::function<void()> work, std::function<void()> done) {
    spawn([&app, work = std::move(work), done = std::move(done)]() mutable {
      work();
      app.post(std::move(done));
    });
  };
  state->endpoint = std::make_unique<bridge::IpcEndpoint>(state->host, offload);
  state->fallback = std::make_unique<bridge::FallbackChannel>(state->host, offload);
  // Calls that come over a direct channel go through the same checks, in the same order, on
  // the channels' thread; their handlers run there or on the loop thread as their service says.
  // Large bodies are decoded on the worker pool and the call goes on on the channels' thread.
  state->direct_host = state->host;
  state->off_loop = std::make_unique<OffLoopCalls>(app);
  state->direct_host.find_service =
      [&app, off_loop = state->off_loop.get()](
          std::string_view group) -> std::optional<bridge::CommandTarget> {
    auto service = app.services().find(group);
    if (!service) return std::nullopt;
    return off_loop->target(*service);
  };
  BridgeState* const held = state.get();
  const bridge::Offload direct_offload = [held](std::function<void()> work,
                                                std::function<void()> done) {
    spawn([held, work = std::move(work), done = std::move(done)]() mutable {
      work();
      held->direct->post(std::move(done));
    });
  };
  state->direct_endpoint =
      std::make_unique<bridge::IpcEndpoint>(state->direct_host, direct_offload);
  state->direct = std::make_unique<bridge::DirectChannels>(
      [held](platform::SchemeRequest request, const bridge::WebviewRef& webview,
             platform::SchemeResponder respond) {
        held->direct_endpoint->handle(std::move(request), webview, std::move(respond));
      });

  // The page scripts' placeholders do not depend on the window: scripts that fill for one
  // fill for all, so a script that cannot be filled stops the start rather than a window.
  if (auto scripts = bridge::build_page_scripts(page_script_values(app, *state, WindowEntry{}));
      !scripts)
    return std::move(scripts).error();
  WebviewHooks& hooks = app.hooks();
  hooks.page_scripts = [&app, state](const WindowEntry& entry) {
    // The same scripts filled at start: only the values differ, so this does not fail.
    auto scripts = bridge::build_page_scripts(page_script_values(app, *state, entry));
    return scripts ? std::move(scripts).value() : std::vector<std::string>();
  };
  hooks.schemes = [&app, state](const WindowEntry& entry) {
    std::vector<platform::CustomScheme> schemes;
    const std::string label = entry.label;
    schemes.push_back(
        {bridge::names::kIpcScheme,
         [&app, state, label](platform::SchemeRequest request, platform::SchemeResponder respond) {
           state->endpoint->handle(std::move(request), webview_ref(app, label), std::move(respond));
         },
         bridge::kMaxCallBody,
         [&app, state, label](const platform::SchemeRequest& head) {
           return state->endpoint->screen(head, webview_ref(app, label));
         }});
    // Computed once per web view: the window origin comes from the window's own URL.
    auto options = std::make_shared<bridge::ServeOptions>(
        app_origin_options(app.config().app.security, entry, kStyle));
    // Files are only read: a body is never looked at.
    schemes.push_back(
        {bridge::names::kAppProtocol,
         [options](const platform::SchemeRequest& request,
                   const platform::SchemeResponder& respond) {
           respond(bridge::serve_app_request(bridge::embedded_assets(), request.url, *options));
         },
         0,
         {}});
    return schemes;
  };
  // Payloads parked for a document are freed with it.
  hooks.load = [](const std::string& label, bool finished) {
    auto& store = bridge::channel_data_store();
    finished ? store.page_loaded(label) : store.page_loading(label);
  };
  hooks.gone = [state](const std::string& label) {
    bridge::channel_data_store().forget(label);
    // Its pages' calls are no longer served; the engine ends their web processes' pages too.
    state->direct->close_webview(label);
  };
  hooks.message = [&app, state](const std::string& label, std::string frame_url, std::string text,
                                std::function<void(std::string)> reply) {
    state->fallback->handle(std::move(frame_url), std::move(text), webview_ref(app, label),
                            std::move(reply));
  };
  // Every script for a page, the events' deliveries among them, goes over the web view's
  // direct channel when it has one open.
  app.set_script_route([weak = std::weak_ptr<BridgeState>(state)](const std::string& label,
                                                                  const std::string& script) {
    const auto alive = weak.lock();
    return alive && alive->direct && alive->direct->run_script(label, script);
  });
  // Event deliveries too, as data: the page gets the delivery function's arguments, and
  // compiles no script for each event.
  if (const auto& bus = app.event_bus()) {
    bus->apply = [weak = std::weak_ptr<BridgeState>(state)](const std::string& label,
                                                            std::string_view function,
                                                            std::string arguments_json) {
      const auto alive = weak.lock();
      return alive && alive->direct &&
             alive->direct->apply_function(label, std::string(function), std::move(arguments_json));
    };
  }
  hooks.direct_channel = [&app, state](const std::string& label, int socket) {
    bridge::WebviewRef webview{label, label, {}};
    webview.eval = page_eval(app, label);
    state->direct->add(socket, std::move(webview));
  };
  return {};
}

}  // namespace zunelo::app
