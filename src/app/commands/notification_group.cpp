#include "app/commands/notification_group.hpp"

#include <algorithm>
#include <array>
#include <boost/algorithm/string/replace.hpp>
#include <string_view>

#include "app/app.hpp"
#include "app/notification_sender.hpp"
#include "base/process_info.hpp"
#include "base/runtime.hpp"
#include "bridge/call/args.hpp"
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
        bridge::arg_error(invoke.command, "options", record.error().message).message);
  }
  auto job = notification::prepare_toast(*record, handle.identifier, handle.product_name,
                                         executable_path());
  if (!job) return bridge::InvokeResponse::error(job.error().message);
  // The toast is the desktop's business from here: the page is answered without waiting. The
  // job may wait seconds on a slow notification server, so it runs on the serial thread,
  // never on the pool the other asynchronous commands need.
  spawn_serial([job = std::move(*job), backend = handle.backend, identifier = handle.identifier,
                product_name = handle.product_name] {
    notification::run_toast_job(job, [&](platform::NotifyRequest request) -> Result<void> {
      if (!backend) return fail("no desktop notification service");
      sign_notification(request, identifier, product_name);
      return backend->notify(request);
    });
  });
  return bridge::InvokeResponse::json("null");
}

}  // namespace

std::string notification_shim_script() {
  std::string script(scripts::notification_shim_js);
  boost::algorithm::replace_all(script, "__TEMPLATE_windows__", "true");
  return script;
}

Service notification_group() {
  auto handle = std::make_shared<NotificationHandle>();
  Service service;
  service.name = "notification";
  service.page_script = notification_shim_script();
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
  service.setup = [handle](App& app, const boost::json::value&) -> Result<void> {
    handle->identifier = app.config().identifier;
    handle->product_name = app.config().product_name;
    handle->backend = app.backend();
    return {};
  };
  return service;
}

}  // namespace zunelo::app
