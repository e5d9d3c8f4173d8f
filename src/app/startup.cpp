#include "app/startup.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "app/app.hpp"
#include "app/bridge_setup.hpp"
#include "app/commands/stock_groups.hpp"
#include "app/config_thread.hpp"
#include "app/data_folder.hpp"
#include "app/single_instance.hpp"
#include "base/process_info.hpp"
#include "bridge/transport/invoke_key.hpp"
#include "platform/backend_interface.hpp"
#include "platform/loader.hpp"

namespace zunelo::app {
namespace {

int report(std::string_view text) {
  fmt::print(stderr, "{}\n", text);
  std::fflush(stderr);
  return kExitFatal;
}

// Work on worker threads (a page call answered late, a toast on its way) reaches the
// application and the engine, and may still run after the loop has ended: both stay for the
// life of the process, which ends without tearing anything down.
template <class T>
T& keep_for_life(std::unique_ptr<T> object) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::shared_ptr<void>>;
  T& kept_object = *object;
  std::lock_guard lock(mutex);
  kept->push_back(std::shared_ptr<T>(std::move(object)));
  return kept_object;
}

}  // namespace

int run(Builder& builder) {
  return run(builder, []() -> Result<platform::Backend*> {
    auto loaded = platform::load_backend();
    if (!loaded) return std::move(loaded).error();
    return &keep_for_life(std::move(*loaded));
  });
}

int run(Builder& builder, const std::function<Result<platform::Backend*>()>& load_backend) {
  record_executable_path();
  // One key per launch; it lives in memory only.
  auto invoke_key = bridge::generate_invoke_key();
  if (!invoke_key) return report(fmt::format("erro ao rodar app: {}", invoke_key.error().message));

  auto built = build_on_config_thread([&]() -> Result<Context> {
    auto context = build_context();
    if (context && builder.adjust) builder.adjust(*context);
    return context;
  });
  if (!built) return report(built.error().message);
  if (!*built) {
    return report(fmt::format("the generated configuration failed during its creation: {}",
                              built->error().message));
  }

  // The engine is probed once: a failed probe does not stop start-up, it makes every web-view
  // creation fail with the engine-missing dialog.
  auto loaded = load_backend();
  platform::Backend* backend = loaded ? *loaded : nullptr;

  App& app = keep_for_life(std::make_unique<App>(std::move(**built), builder.services, backend));
  if (auto done = register_stock_groups(app); !done)
    return report(fmt::format("erro ao rodar app: {}", done.error().message));
  if (auto done = builder.services.setup_all(app, app.config().service_settings); !done)
    return report(fmt::format("erro ao rodar app: {}", done.error().message));
  if (auto done = install_bridge(app, std::move(*invoke_key)); !done)
    return report(fmt::format("erro ao rodar app: {}", done.error().message));
  if (builder.customize) builder.customize(app);

  auto ready = [&app]() -> Result<void> {
    for (const auto& entry : app.config().app.windows) {
      if (!entry.create) continue;
      if (auto made = app.create_window(entry); !made) return made;
    }
    return {};
  };

  if (!backend) {
    auto done = ready();
    // The loader's reason tells a program installed without its modules from a missing engine.
    return report(fmt::format("Failed to setup app: {} (the engine backend did not load: {})",
                              done ? std::string("no browser engine") : done.error().message,
                              loaded ? std::string("none given") : loaded.error().message));
  }
  // One copy per profile: a start that finds it in use hands over to the running copy, or
  // waits for one that is ending.
  auto instance = check_single_instance(app, *backend, builder.profile_wait);
  switch (instance.outcome) {
    case InstanceCheck::Outcome::Run:
      break;
    case InstanceCheck::Outcome::HandedOver:
      // Not a normal run, nor a failure: one line says why nothing opened here.
      fmt::print(stderr, "{}\n", instance.note);
      std::fflush(stderr);
      return 0;
    case InstanceCheck::Outcome::Refused:
      // Nothing opens: the report, and a dialog for a start from the desktop.
      report(instance.note);
      platform::show_error_dialog({.title = app.config().product_name.value_or("Zunelo"),
                                   .text_before_link = instance.dialog,
                                   .link = {},
                                   .text_after_link = {}});
      return kExitFatal;
  }
  int fatal = 0;
  int code = backend->run(
      [&] {
        if (auto done = ready(); !done) {
          fatal = report(fmt::format("Failed to setup app: {}", done.error().message));
          backend->quit(kExitFatal);
          return;
        }
        claim_instance(app, *backend, instance);
      },
      [&app] { app.close_all(); });
  // The engine creates its files open to all; the profile's folder kept them from other users
  // during the run, and now they become the user's alone as well.
  for (const auto& folder : folders_in_use()) make_private(folder);
  return fatal ? fatal : code;
}

}  // namespace zunelo::app
