#include "app/single_instance.hpp"

#include <fmt/format.h>

#include <thread>

#include "app/app.hpp"
#include "app/data_folder.hpp"
#include "app/locale.hpp"

namespace zunelo::app {
namespace {

// Between two looks at a locked profile.
constexpr std::chrono::milliseconds kPoll{50};

constexpr const char* kInUseDialog =
    "O Zunelo já está aberto neste computador e não respondeu.\n\n"
    "Feche a janela do Zunelo que estiver aberta e abra o Zunelo de novo.";
// The {} takes ProfileLock::problem(), so this text goes through fmt::format, while kInUseDialog
// is used as it stands.
constexpr const char* kNoLockDialog =
    "O Zunelo não pôde abrir: a pasta onde guarda os dados do painel não pode ser reservada "
    "para ele.\n\n{}";

}  // namespace

namespace detail {

Step next_step(ProfileLock::State lock, std::optional<platform::InstanceAnswer> answer,
               bool waited_enough) {
  switch (lock) {
    case ProfileLock::State::Held:
      return Step::Run;
    case ProfileLock::State::Unavailable:
      // Nothing would keep a second copy off the profile.
      return Step::GiveUp;
    case ProfileLock::State::Busy:
      // Only the running copy's own word that its window is shown ends this start.
      if (answer == platform::InstanceAnswer::Shown) return Step::HandOver;
      return waited_enough ? Step::GiveUp : Step::Wait;
  }
  // Reached only with a value outside the enum: refuse rather than run without a lock.
  return Step::GiveUp;
}

}  // namespace detail

InstanceCheck check_single_instance(App& app, platform::Backend& backend,
                                    std::chrono::milliseconds wait) {
  using Outcome = InstanceCheck::Outcome;
  const std::string& id = app.config().identifier;
  auto folder = data_folder_path(id, process_env);
  // A folder that cannot be made or written holds no profile to share: the window's creation
  // reports it.
  if (!folder || !ensure_folder(*folder) || !probe_writable(*folder))
    return {ProfileLock::take({}), Outcome::Run, {}, {}, {}};

  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto lock = ProfileLock::take(*folder);
    std::optional<platform::InstanceAnswer> answer;
    if (lock.state() == ProfileLock::State::Busy)
      answer = backend.ask_running_instance(id, *folder);
    switch (detail::next_step(lock.state(), answer, std::chrono::steady_clock::now() >= deadline)) {
      case detail::Step::Run:
        return {std::move(lock), Outcome::Run, {}, {}, *folder};
      case detail::Step::HandOver:
        return {std::move(lock),
                Outcome::HandedOver,
                "Zunelo is already running: its window was brought to the front",
                {},
                {}};
      case detail::Step::Wait:
        std::this_thread::sleep_for(kPoll);
        continue;
      case detail::Step::GiveUp: {
        const bool unavailable = lock.state() == ProfileLock::State::Unavailable;
        auto note = unavailable ? fmt::format("Zunelo cannot lock its profile: {}", lock.problem())
                                : fmt::format(
                                      "Zunelo is already running with the profile in {} "
                                      "and did not answer",
                                      *folder);
        auto dialog = unavailable ? fmt::format(kNoLockDialog, lock.problem()) : kInUseDialog;
        return {std::move(lock), Outcome::Refused, std::move(note), std::move(dialog), {}};
      }
    }
  }
}

void claim_instance(App& app, platform::Backend& backend, const InstanceCheck& check) {
  if (check.outcome != InstanceCheck::Outcome::Run || check.profile.empty()) return;
  backend.claim_instance(app.config().identifier, check.profile, [&app] { app.bring_to_front(); });
}

}  // namespace zunelo::app
