#include "app/commands/notification_group.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "app/app.hpp"
#include "app/commands/command_args.hpp"
#include "app/notification_sender.hpp"
#include "base/placeholders.hpp"
#include "base/process_info.hpp"
#include "base/runtime.hpp"
#include "bridge/call/args.hpp"
#include "bridge/call/refusals.hpp"
#include "embedded/page_scripts.hpp"
#include "notification/live_notifications.hpp"
#include "notification/record.hpp"
#include "notification/toast.hpp"
#include "notification/toast_job.hpp"
#include "notification/web_options.hpp"
#include "platform/backend_interface.hpp"
#include "platform/notify_request.hpp"

namespace zunelo::app {
namespace {

using notification::LiveNotifications;

constexpr std::array<std::string_view, 5> kCommands = {
    "notify", "request_permission", "is_permission_granted", "next_event", "close"};

// What the commands read, kept by the setup, and the notifications pages are told about.
struct NotificationHandle {
  std::string identifier;
  std::optional<std::string> product_name;
  platform::Backend* backend = nullptr;
  App* app = nullptr;
  LiveNotifications live;
};

// The page's `web` argument as the loop thread found it, before the record is read.
struct WebPart {
  notification::WebOptions options;
  std::optional<LiveNotifications::Ticket> ticket;  // its place among the live ones
  std::optional<std::string> refusal;               // told once the record has been read
};

notification::Document document_of(const bridge::Invoke& invoke) {
  return {invoke.webview.webview_label, invoke.webview.origin};
}

std::string refusal_text(LiveNotifications::Refusal refusal) {
  switch (refusal) {
    case LiveNotifications::Refusal::TooMany:
      return bridge::refusal::too_many_notifications();
    case LiveNotifications::Refusal::TokenInUse:
      return bridge::refusal::notification_token_in_use();
    case LiveNotifications::Refusal::NotFound:
      return bridge::refusal::notification_not_found();
    case LiveNotifications::Refusal::Watched:
      return bridge::refusal::notification_watched();
  }
  return bridge::refusal::notification_not_found();
}

// On the loop thread, in the order the document called, so that its close or next_event right
// behind finds the notification.
std::optional<WebPart> reserve_web(NotificationHandle& handle, const bridge::Invoke& invoke) {
  auto arg = bridge::optional_arg(invoke, "web");
  if (!arg || !*arg) return std::nullopt;  // a payload that is not an object: "options" says so
  WebPart web;
  auto options = notification::decode_web_options(**arg);
  if (!options) {
    web.refusal = bridge::refusal::invalid_args(invoke.command, "web", options.error().message);
    return web;
  }
  web.options = std::move(*options);
  auto place = handle.live.reserve(document_of(invoke), web.options);
  if (const auto* refusal = std::get_if<LiveNotifications::Refusal>(&place))
    web.refusal = refusal_text(*refusal);
  else
    web.ticket = std::get<LiveNotifications::Ticket>(place);
  return web;
}

// The serial thread: shows the toast and tells the page's object what became of it.
void show_web_toast(const std::shared_ptr<NotificationHandle>& handle,
                    const notification::ToastJob& job, LiveNotifications::Ticket ticket,
                    const notification::WebOptions& web) {
  platform::Backend* backend = handle->backend;
  // Closed or replaced before its turn: nothing to show.
  const auto replaces = handle->live.begin_send(ticket);
  if (!replaces) return;
  const auto outcome = notification::run_toast_job(
      job, [&](platform::NotifyRequest request) -> Result<std::uint32_t> {
        if (!backend) return fail("no desktop notification service");
        sign_notification(request, handle->identifier, handle->product_name);
        request.replaces_id = *replaces;
        request.persistent = web.require_interaction;
        request.activatable = true;
        return backend->notify(request);
      });
  const auto after = handle->live.sent(ticket, outcome);
  if (after.close && backend) backend->close_notification(*after.close);
  if (after.clicked && handle->app)
    handle->app->post([app = handle->app] { app->bring_to_front(); });
}

bridge::InvokeResponse notify(const std::shared_ptr<NotificationHandle>& handle,
                              const bridge::Invoke& invoke, const std::optional<WebPart>& web) {
  // A refused call leaves no place taken.
  auto refuse = [&](const std::string& text) {
    if (web && web->ticket) handle->live.refuse(*web->ticket);
    return bridge::InvokeResponse::error(text);
  };
  auto options = bridge::required_arg(invoke, "options");
  if (!options) return refuse(options.error().message);
  auto record = notification::decode_notification(**options);
  if (!record) {
    return refuse(bridge::refusal::invalid_args(invoke.command, "options", record.error().message));
  }
  if (web && web->refusal) return refuse(*web->refusal);
  auto job = notification::prepare_toast(*record, handle->identifier, handle->product_name,
                                         executable_path());
  if (!job) return refuse(job.error().message);
  // The toast is the desktop's business from here: the page is answered without waiting. The
  // job may wait seconds on a slow notification server, so it runs on the serial thread,
  // never on the pool the other asynchronous commands need.
  if (web) {
    handle->live.accept(*web->ticket, [handle, job = std::move(*job), ticket = *web->ticket,
                                       options = web->options] {
      spawn_serial(
          [handle, job, ticket, options] { show_web_toast(handle, job, ticket, options); });
    });
    return bridge::InvokeResponse::json("null");
  }
  spawn_serial([job = std::move(*job), backend = handle->backend, identifier = handle->identifier,
                product_name = handle->product_name] {
    (void)notification::run_toast_job(
        job, [&](platform::NotifyRequest request) -> Result<std::uint32_t> {
          if (!backend) return fail("no desktop notification service");
          sign_notification(request, identifier, product_name);
          return backend->notify(request);
        });
  });
  return bridge::InvokeResponse::json("null");
}

// Answered when the notification's next event comes, which may be at once.
void next_event(NotificationHandle& handle, const bridge::Invoke& invoke) {
  auto token = string_arg(invoke, "token");
  if (!token) return invoke.respond(bridge::InvokeResponse::error(token.error().message));
  const bridge::Responder respond = invoke.respond;
  const auto refused =
      handle.live.next_event(document_of(invoke), *token, [respond](notification::WebEvent event) {
        respond(bridge::InvokeResponse::json(
            boost::json::value(std::string(notification::event_name(event)))));
      });
  if (refused) respond(bridge::InvokeResponse::error(refusal_text(*refused)));
}

void close(NotificationHandle& handle, const bridge::Invoke& invoke) {
  auto token = string_arg(invoke, "token");
  if (!token) return invoke.respond(bridge::InvokeResponse::error(token.error().message));
  // CloseNotification may wait on a slow server as Notify does: on the same thread, after it.
  if (auto id = handle.live.close(document_of(invoke), *token); id && handle.backend)
    spawn_serial([backend = handle.backend, id = *id] { backend->close_notification(id); });
  invoke.respond(bridge::InvokeResponse::json("null"));
}

void watch_server(const std::shared_ptr<NotificationHandle>& handle, App& app) {
  if (!app.backend()) return;
  platform::NotificationSignals signals;
  signals.activated = [handle, &app](std::uint32_t id) {
    if (handle->live.activated(id)) app.bring_to_front();
  };
  signals.closed = [handle](std::uint32_t id) { handle->live.closed(id); };
  signals.server_gone = [handle] { handle->live.server_gone(); };
  app.backend()->watch_notifications(std::move(signals));
}

}  // namespace

Result<std::string> notification_shim_script() {
  // The shim asks the host for its permission as each document starts, so it has nothing to be
  // told; filling still fails on a placeholder that no one gives a value.
  return fill_placeholders(scripts::notification_shim_js, {});
}

Service notification_group() {
  auto handle = std::make_shared<NotificationHandle>();
  auto shim = notification_shim_script();
  Service service;
  service.name = "notification";
  if (shim) service.page_script = std::move(*shim);
  service.handles = [](std::string_view command) {
    return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
  };
  service.handle = [handle](bridge::Invoke invoke) {
    // The page's calls about one notification come in its order and are quick: here, now.
    if (invoke.command == "next_event") return next_event(*handle, invoke);
    if (invoke.command == "close") return close(*handle, invoke);
    std::optional<WebPart> web;
    if (invoke.command == "notify") web = reserve_web(*handle, invoke);
    spawn([handle, invoke = std::move(invoke), web = std::move(web)] {
      if (invoke.command == "notify") {
        invoke.respond(notify(handle, invoke, web));
      } else if (invoke.command == "request_permission") {
        invoke.respond(bridge::InvokeResponse::json("\"granted\""));
      } else {
        invoke.respond(bridge::InvokeResponse::json("true"));
      }
    });
  };
  // A shim that could not be filled is reported by the setup, which stops the start.
  const std::optional<Error> unfilled =
      shim ? std::nullopt : std::optional(Error{"notification shim: " + shim.error().message});
  service.setup = [handle, unfilled](App& app, const boost::json::value&) -> Result<void> {
    if (unfilled) return *unfilled;
    handle->identifier = app.config().identifier;
    handle->product_name = app.config().product_name;
    handle->backend = app.backend();
    handle->app = &app;
    watch_server(handle, app);
    return {};
  };
  return service;
}

}  // namespace zunelo::app
