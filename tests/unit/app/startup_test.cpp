#include "app/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/notification_group.hpp"
#include "app/profile_lock.hpp"
#include "base/runtime.hpp"
#include "bridge/page/page_scripts.hpp"
#include "bridge/transport/call_order.hpp"
#include "embedded/page_scripts.hpp"
#include "platform/geometry.hpp"
#include "platform/instance.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"
#include "support/fake_backend.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_folder.hpp"

namespace zunelo::app {
namespace {

namespace fs = std::filesystem;
using zunelo::testing::FakeBackend;

// Start-up as the program runs it, on the fake engine, with the profile under a folder of
// the test's own.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() { set_data_home(root_); }

  void set_data_home(const fs::path& path) { env_.set("XDG_DATA_HOME", path.string()); }

  // Starts as the program does, on `backend`; returns the exit code, and what start-up wrote
  // to standard error goes to report_.
  int start(FakeBackend& backend, Service extra = {},
            std::chrono::milliseconds profile_wait = kProfileWait) {
    backend.primary = platform::Monitor{"DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0};
    Builder builder;
    builder.profile_wait = profile_wait;
    builder.services.add(notification_group());
    if (!extra.name.empty()) builder.services.add(std::move(extra));
    ::testing::internal::CaptureStderr();
    const int code = run(builder, [&backend] { return &backend; });
    report_ = ::testing::internal::GetCapturedStderr();
    return code;
  }

  testing::ScratchFolder scratch_{"zunelo-startup"};
  const fs::path root_ = scratch_.path();
  testing::ScopedEnv env_;
  FakeBackend backend_;
  std::string report_;
};

TEST_F(StartupTest, TheConfiguredMainWindowOpensAndClosingItEndsWithZero) {
  backend_.when_idle([this] { backend_.request_close(backend_.id_of("main")); });
  EXPECT_EQ(start(backend_), 0);
  EXPECT_EQ(report_, "");

  ASSERT_EQ(backend_.windows.size(), 1u);
  const auto& window = backend_.window("main");
  const platform::WindowSpec& spec = window.spec;
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.title, "Zunelo - Painel do Comerciante");
  EXPECT_EQ(spec.width, 1024);
  EXPECT_EQ(spec.height, 768);
  EXPECT_EQ(spec.min_width, 444);
  EXPECT_EQ(spec.min_height, 768);
  EXPECT_FALSE(spec.max_width);
  EXPECT_FALSE(spec.max_height);
  EXPECT_FALSE(spec.maximizable);
  EXPECT_TRUE(spec.resizable && spec.minimizable && spec.closable && spec.decorations);
  EXPECT_EQ(spec.window_class, "com.varten.app");
  EXPECT_EQ(spec.icon_rgba.size(), std::size_t{128} * 128 * 4);
  EXPECT_EQ(spec.icon_width, 128u);
  EXPECT_EQ(spec.icon_height, 128u);
  // Centred on the primary monitor before the window manager has framed it.
  EXPECT_EQ(spec.position, (std::pair<double, double>{448, 156}));

  ASSERT_TRUE(window.webview);
  const platform::WebViewSpec& view = *window.webview;
  EXPECT_EQ(view.label, "main");
  EXPECT_EQ(view.url, "https://painel.varten.com.br/backend/merchants/login");
  EXPECT_FALSE(view.incognito);
  EXPECT_EQ(view.data_dir, (root_ / "com.varten.app").string());
  EXPECT_TRUE(fs::is_directory(view.data_dir));
  // The endpoint reads bodies up to the call limit; the app origin never reads one.
  const auto schemes = [&] {
    std::vector<std::pair<std::string, std::size_t>> schemes;
    for (const auto& scheme : view.schemes) schemes.emplace_back(scheme.name, scheme.body_limit);
    return schemes;
  }();
  EXPECT_EQ(schemes, (std::vector<std::pair<std::string, std::size_t>>{
                         {"ipc", bridge::kMaxCallBody}, {"zunelo", 0}}));
}

TEST_F(StartupTest, TheSessionEndingClosesTheWindowAndEndsWithZero) {
  backend_.when_idle([this] { backend_.end_session(); });
  EXPECT_EQ(start(backend_), 0);
  EXPECT_EQ(report_, "");
  EXPECT_FALSE(backend_.window("main").alive);
}

// The message-channel script first, then the bridge, the services' scripts in registration
// order (the entry's own services ahead of the stock groups), then the global page API.
TEST_F(StartupTest, ThePageScriptsRunInOrder) {
  backend_.when_idle([this] { backend_.request_close(backend_.id_of("main")); });
  ASSERT_EQ(start(backend_), 0);
  const auto& scripts = backend_.window("main").webview->user_scripts;
  ASSERT_GE(scripts.size(), 5u);
  EXPECT_EQ(scripts[0], bridge::kMessageChannelScript);
  EXPECT_EQ(scripts[1], scripts::bridge_init_js);
  auto at = [&](const std::string& script) {
    const auto found = std::find(scripts.begin(), scripts.end(), script);
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), script), 1);
    return found - scripts.begin();
  };
  auto wrapped = [](std::string_view script) {
    return "(function () { " + std::string(script) + " })();";
  };
  const auto notification = at(wrapped(notification_shim_script().value()));
  const auto event = at(wrapped(bridge::event_page_script()));
  EXPECT_LT(notification, event);
  const std::vector<std::string> global_api(scripts.end() - 5, scripts.end());
  EXPECT_EQ(global_api,
            (std::vector<std::string>{
                std::string(scripts::page_api_js), std::string(scripts::page_api_menu_js),
                std::string(scripts::page_api_tray_js), std::string(scripts::notification_api_js),
                std::string(scripts::opener_api_js)}));
}

// A page call answered on a worker thread once the loop has ended (the window closed while
// the answer was being made) reaches an application and an engine that are still there.
TEST_F(StartupTest, AnAnswerMadeAfterTheLoopEndedReachesAnApplicationStillThere) {
  // The application keeps its engine for the life of the process; so does this test.
  static auto* backend = new FakeBackend;
  std::promise<void> loop_ended, answered;
  Service slow;
  slow.name = "tray";  // granted to app-origin pages by the table, unused by the program
  slow.handles = [](std::string_view command) { return command == "new"; };
  slow.handle = [gate = loop_ended.get_future().share(), &answered](bridge::Invoke invoke) {
    spawn([gate, &answered, invoke = std::move(invoke)] {
      gate.wait();
      invoke.respond(bridge::InvokeResponse::json("1"));
      answered.set_value();
    });
  };
  backend->when_idle([] {
    const auto main = backend->id_of("main");
    // The key is the string literal the host put where the transport has its placeholder.
    const std::string_view transport = scripts::transport_js;
    const std::string_view before = transport.substr(0, transport.find("__FILL_INVOKE_KEY__"));
    std::string key;
    for (const auto& script : backend->window("main").webview->user_scripts) {
      if (script.starts_with(before) && script.size() > before.size() + 1) {
        const auto open = before.size() + 1;
        key = script.substr(open, script.find('"', open) - open);
      }
    }
    ASSERT_FALSE(key.empty());
    backend->post_message(main, "zunelo://localhost/index.html",
                          R"({"cmd":"plugin:tray|new","callback":11,"error":12,"payload":{},)"
                          R"("__ZUNELO_INVOKE_KEY__":")" +
                              key + R"("})");
    backend->request_close(main);
  });
  ASSERT_EQ(start(*backend, slow), 0);

  const std::size_t before = backend->queued();
  loop_ended.set_value();
  ASSERT_EQ(answered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // The answer went to the engine's queue, where a loop that has ended leaves it.
  EXPECT_EQ(backend->queued(), before + 1);
}

// A second start on a profile in use asks the running copy, over the session bus, to show its
// window; on its word that it did, the start opens nothing and ends with 0, one line on
// standard error saying so. The running copy brings its window to the front.
TEST_F(StartupTest, ASecondStartOnTheProfileHandsOverToTheRunningCopy) {
  FakeBackend first;
  first.primary = platform::Monitor{"DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 1.0};
  FakeBackend second;
  second.running_copy = [&first](const std::string& profile) { return first.ask_to_show(profile); };
  int second_code = -1;
  first.when_idle([&] {
    second_code = start(second);
    first.request_close(first.id_of("main"));
  });
  Builder builder;
  builder.services.add(notification_group());
  EXPECT_EQ(run(builder, [&first] { return &first; }), 0);

  const std::string profile = (root_ / "com.varten.app").string();
  EXPECT_EQ(first.claimed_profile, profile);
  // Claimed once the window was made: the bus's round trips are not on the way to it.
  EXPECT_EQ(first.windows_when_claimed, 1u);
  EXPECT_EQ(second_code, 0);
  EXPECT_EQ(report_, "Zunelo is already running: its window was brought to the front\n");
  EXPECT_TRUE(second.windows.empty());
  EXPECT_EQ(second.asked, std::vector{profile});
  EXPECT_EQ(first.presented, std::vector{first.id_of("main")});
  // A copy that has ended (its loop told to stop) shows nothing, and says so.
  EXPECT_EQ(first.ask_to_show(profile), platform::InstanceAnswer::Declined);

  // The profile is free again once the first copy has ended.
  backend_.when_idle([this] { backend_.request_close(backend_.id_of("main")); });
  EXPECT_EQ(start(backend_), 0);
  EXPECT_EQ(backend_.windows.size(), 1u);
}

// Without the running copy's word that its window is shown, a start never ends quietly: it
// waits for the profile, and opens its own window once the copy holding it (one that is
// ending) lets it go. A profile still held when the wait is over, or one whose lock cannot be
// taken at all, opens nothing: a report, the dialog, and 101.
TEST_F(StartupTest, AStartWithoutTheRunningCopysWordWaitsForTheProfile) {
  const std::string profile = (root_ / "com.varten.app").string();
  const std::string lock_path = profile + "/" + std::string(kProfileLockName);
  struct Case {
    const char* name;
    platform::InstanceAnswer answer;
    int let_go_after;      // asks after which the holder lets the profile go; 0: never
    const char* in_place;  // in the lock file's place: a "folder", a "dangling link", or none
    std::chrono::milliseconds wait;
    int code;
    std::string report;
  };
  const std::string in_use =
      "Zunelo is already running with the profile in " + profile + " and did not answer\n";
  const Case cases[] = {
      {"a copy that is ending", platform::InstanceAnswer::Declined, 3, nullptr,
       std::chrono::minutes(1), 0, ""},
      {"a copy out of reach that ends", platform::InstanceAnswer::Unreachable, 2, nullptr,
       std::chrono::minutes(1), 0, ""},
      {"a copy that keeps declining", platform::InstanceAnswer::Declined, 0, nullptr,
       std::chrono::milliseconds(200), kExitFatal, in_use},
      {"a holder that never answers", platform::InstanceAnswer::Unreachable, 0, nullptr,
       std::chrono::milliseconds(200), kExitFatal, in_use},
      // A folder is locked as the file would be.
      {"a copy out of reach that ends, on a folder", platform::InstanceAnswer::Unreachable, 2,
       "folder", std::chrono::minutes(1), 0, ""},
      {"a holder that never answers, on a folder", platform::InstanceAnswer::Unreachable, 0,
       "folder", std::chrono::milliseconds(200), kExitFatal, in_use},
      {"a lock that cannot be taken", platform::InstanceAnswer::Unreachable, 0, "dangling link",
       std::chrono::minutes(1), kExitFatal,
       "Zunelo cannot lock its profile: " + lock_path + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(profile);
    fs::create_directories(profile);
    const std::string_view in_place = c.in_place ? c.in_place : "";
    if (in_place == "folder") fs::create_directories(lock_path);
    if (in_place == "dangling link") fs::create_symlink(root_ / "gone" / "zunelo.lock", lock_path);
    auto holder = ProfileLock::take(profile);
    FakeBackend backend;
    backend.running_copy = [&](const std::string&) {
      if (static_cast<int>(backend.asked.size()) == c.let_go_after) holder = ProfileLock::take({});
      return c.answer;
    };
    backend.when_idle([&backend] { backend.request_close(backend.id_of("main")); });
    EXPECT_EQ(start(backend, {}, c.wait), c.code);
    EXPECT_EQ(report_, c.report);
    EXPECT_EQ(backend.windows.size(), c.code == 0 ? 1u : 0u);
    EXPECT_EQ(backend.claimed_profile, c.code == 0 ? std::optional(profile) : std::nullopt);
    // A lock that cannot be taken is no reason to ask anyone.
    const bool unlockable = in_place == "dangling link";
    if (c.code == 0 || unlockable) {
      EXPECT_EQ(backend.asked.size(), unlockable ? 0u : std::size_t(c.let_go_after));
    }
  }
}

TEST_F(StartupTest, AFailureBeforeTheLoopEndsWith101AndAReport) {
  Service broken;
  broken.name = "disk";
  broken.setup = [](App&, const boost::json::value&) -> Result<void> { return fail("no disk"); };
  EXPECT_EQ(start(backend_, broken), kExitFatal);
  EXPECT_EQ(report_, "erro ao rodar app: failed to initialise service disk: no disk\n");
  EXPECT_TRUE(backend_.windows.empty());
}

// A service's page script asking for a value pages must not get is never injected half-filled:
// the program does not start.
TEST_F(StartupTest, APageScriptThatCannotBeFilledEndsWith101AndAReport) {
  Service greedy;
  greedy.name = "greedy";
  greedy.page_script = "window.k = __FILL_INVOKE_KEY__;";
  EXPECT_EQ(start(backend_, greedy), kExitFatal);
  EXPECT_EQ(report_,
            "erro ao rodar app: page script of service greedy: no value for placeholder "
            "__FILL_INVOKE_KEY__\n");
  EXPECT_TRUE(backend_.windows.empty());
}

TEST_F(StartupTest, AWindowThatCannotBeMadeEndsTheLoopWith101AndAReport) {
  const fs::path blocker = root_ / "not-a-folder";
  std::ofstream(blocker) << "x";
  struct Case {
    std::function<void(FakeBackend&)> break_it;
    std::string report;
  };
  const Case cases[] = {
      {[](FakeBackend& b) { b.create_window_error = "failed to open the display"; },
       "Failed to setup app: failed to open the display\n"},
      {[](FakeBackend& b) { b.create_webview_error = "the window already has a web view"; },
       "Failed to setup app: the window already has a web view\n"},
      {[&](FakeBackend&) { set_data_home(blocker); },
       "Failed to setup app: failed to create the data folder " +
           (blocker / "com.varten.app").string() + ": Not a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    FakeBackend backend;
    set_data_home(root_);
    c.break_it(backend);
    bool idle = false;
    backend.when_idle([&] { idle = true; });
    EXPECT_EQ(start(backend), kExitFatal);
    EXPECT_EQ(report_, c.report);
    EXPECT_EQ(backend.exit_code, kExitFatal);
    EXPECT_FALSE(idle);
  }
}

}  // namespace
}  // namespace zunelo::app
