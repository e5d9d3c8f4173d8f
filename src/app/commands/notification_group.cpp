#include "app/commands/notification_group.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app.hpp"
#include "app/notification_sender.hpp"
#include "base/placeholders.hpp"
#include "base/process_info.hpp"
#include "base/runtime.hpp"
#include "bridge/call/args.hpp"
#include "bridge/call/refusals.hpp"
#include "embedded/page_scripts.hpp"
#include "notification/record.hpp"
#include "notification/toast.hpp"
#include "notification/toast_job.hpp"
#include "platform/backend_interface.hpp"
#include "platform/notify_request.hpp"

namespace zunelo::app {
namespace {

constexpr std::array<std::string_view, 3> kCommands = {"notify", "request_permission",
                                                       "is_permission_granted"};

// What the commands read, kept by the setup.
struct NotificationHandle {
  std::string identifier;
  std::optional<std::string> product_name;
  platform::Backend* backend = nullptr;
};

bridge::InvokeResponse notify(const NotificationHandle& handle, const bridge::Invoke& invoke) {
  auto options = bridge::required_arg(invoke, "options");
  if (!options) return bridge::InvokeResponse::error(options.error().message);
  auto record = notification::decode_notification(**options);
  if (!record) {
    return bridge::InvokeResponse::error(
        bridge::refusal::invalid_args(invoke.command, "options", record.error().message));
  }
  auto job = notification::prepare_toast(*record, handle.identifier, handle.product_name,
                                         executable_path());
  if (!job) return bridge::InvokeResponse::error(job.error().message);
  // The toast is the desktop's business from here: the page is answered without waiting. The
  // job may wait seconds on a slow notification server, so it runs on the serial thread,
  // never on the pool the other asynchronous commands need.
  spawn_serial([job = std::move(*job), backend = handle.backend, identifier = handle.identifier,
                product_name = handle.product_name] {
    (void)notification::run_toast_job(
        job, [&](platform::NotifyRequest request) -> Result<std::uint32_t> {
          if (!backend) return fail("no desktop notification service");
          sign_notification(request, identifier, product_name);
          return backend->notify(request);
        });
  });
  return bridge::InvokeResponse::json("null");
}

}  // namespace

Result<std::string> notification_shim_script() {
  // Where the flag is false, the shim asks the host is_permission_granted as the document
  // starts; set, as on Windows, it settles from its own state without a call.
  const FillValue values[] = {{"WINDOWS", "true"}};
  return fill_placeholders(scripts::notification_shim_js, values);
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
    spawn([handle, invoke = std::move(invoke)] {
      if (invoke.command == "notify") {
        invoke.respond(notify(*handle, invoke));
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
    return {};
  };
  return service;
}

}  // namespace zunelo::app
