#include "app/app.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/bridge_setup.hpp"
#include "app/commands/stock_groups.hpp"
#include "app/download_notice.hpp"
#include "base/direct_frame.hpp"
#include "bridge/transport/callback_script.hpp"
#include "platform/geometry.hpp"
#include "platform/webview.hpp"
#include "support/fake_backend.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_folder.hpp"
#include "support/window_entry.hpp"

namespace zunelo::app {
namespace {

using zunelo::testing::FakeBackend;

WindowEntry entry(std::string label) {
  return testing::incognito_entry(std::move(label));
}

struct Harness {
  FakeBackend backend;
  ServiceList services;
  App app{*build_context(), services, &backend};
};

// A crashed page comes back at the window's start address instead of leaving it blank: at
// once, then after a pause; the third crash within a minute shows our page there instead.
TEST(AppWebviewTest, AWebProcessThatDiesReloadsTheStartAddressUntilItKeepsDying) {
  struct Case {
    WindowUrl url;
    std::string reloaded;
  };
  const Case cases[] = {
      {{WindowUrl::Kind::External, "https://painel.varten.com.br/login?next=%2Fpedidos"},
       "https://painel.varten.com.br/login?next=%2Fpedidos"},
      {{WindowUrl::Kind::App, "index.html"}, "zunelo://localhost/index.html"},
      {{WindowUrl::Kind::App, "/pages/a b.html"}, "zunelo://localhost/pages/a%20b.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reloaded);
    Harness h;
    WindowEntry e = entry("main");
    e.url = c.url;
    ASSERT_TRUE(h.app.create_window(e));
    const auto id = h.backend.id_of("main");
    auto& window = h.backend.window("main");
    EXPECT_EQ(window.webview->url, c.reloaded);

    h.backend.terminate_web_process(id);
    EXPECT_EQ(window.loaded, std::vector{c.reloaded});
    h.backend.terminate_web_process(id);
    EXPECT_EQ(window.loaded.size(), 1u) << "the second reload waits";
    EXPECT_EQ(h.backend.delays, std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
    h.backend.run_posted();
    EXPECT_EQ(window.loaded, (std::vector{c.reloaded, c.reloaded}));

    h.backend.terminate_web_process(id);
    h.backend.run_posted();
    EXPECT_EQ(window.loaded.size(), 2u);
    using Problem = std::pair<platform::LoadProblem, std::string>;
    const std::vector<Problem> expected = {{platform::LoadProblem::Unresponsive, c.reloaded}};
    EXPECT_EQ(window.problem_pages, expected);
  }
}

// The page is asked for the window's own theme when it names one; otherwise the engine
// follows the desktop, now and later, so nothing is fixed at creation.
TEST(AppWebviewTest, PagesGetTheWindowsThemeOrFollowTheDesktop) {
  struct Case {
    std::optional<Theme> theme;
    bool desktop_dark;
    std::optional<bool> dark;
  };
  const Case cases[] = {{Theme::Dark, false, true},
                        {Theme::Light, true, false},
                        {std::nullopt, true, std::nullopt},
                        {std::nullopt, false, std::nullopt}};
  for (const auto& c : cases) {
    Harness h;
    h.backend.dark = c.desktop_dark;
    WindowEntry e = entry("main");
    e.theme = c.theme;
    ASSERT_TRUE(h.app.create_window(e));
    EXPECT_EQ(h.backend.window("main").webview->dark, c.dark);
  }
}

// The merchant hears of every download that ends, through the desktop's notifications.
TEST(AppWebviewTest, AFinishedDownloadIsToldAsADesktopNotification) {
  Harness h;
  ASSERT_TRUE(h.app.create_window(entry("main")));
  const platform::DownloadOutcome outcome{true, "pedidos.csv", "/home/ana/Downloads"};
  h.backend.finish_download(h.backend.id_of("main"), outcome);
  const auto sent = h.backend.wait_for_notifications(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, download_notice(outcome, h.app.config().identifier).body);
  EXPECT_EQ(sent[0].desktop_entry, "com.varten.app");
  EXPECT_EQ(sent[0].app_name, "Zunelo");
  EXPECT_EQ(sent[0].app_icon, "com.varten.app");
}

// Forty downloads ending together: the first is told at once, the rest in one notice once the
// quiet time has passed, not forty notifications.
TEST(AppWebviewTest, ManyDownloadsEndingTogetherAreToldTogether) {
  Harness h;
  ASSERT_TRUE(h.app.create_window(entry("main")));
  for (int i = 0; i < 40; ++i)
    h.backend.finish_download(h.backend.id_of("main"),
                              {true, "pedidos-" + std::to_string(i) + ".csv", "/home/ana"});
  ASSERT_EQ(h.backend.wait_for_notifications(1).size(), 1u);
  ASSERT_EQ(h.backend.delays.size(), 1u);
  EXPECT_GT(h.backend.delays[0], std::chrono::seconds(2));
  EXPECT_LE(h.backend.delays[0], DownloadNotices::kQuietTime);
  h.backend.run_posted();
  const auto sent = h.backend.wait_for_notifications(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, "pedidos-0.csv foi salvo em /home/ana.");
  EXPECT_EQ(sent[1].summary, "39 downloads concluídos");
  EXPECT_EQ(sent[1].body, "pedidos-1.csv e mais 38 arquivos foram salvos em /home/ana.");
}

// The message channel carries a page's call to the bridge, and the answer back into the
// window that posted it.
TEST(AppWebviewTest, ACallOverTheMessageChannelIsAnsweredInThePostingWindow) {
  Harness h;
  ASSERT_TRUE(register_stock_groups(h.app));
  ASSERT_TRUE(install_bridge(h.app, "0123456789abcdefghij"));
  WindowEntry main = entry("main");
  main.url = {WindowUrl::Kind::App, "index.html"};
  ASSERT_TRUE(h.app.create_window(main));
  ASSERT_TRUE(h.app.create_window(entry("side")));
  h.backend.run_posted();
  h.backend.window("main").scripts.clear();
  h.backend.window("main").inner = {0, 0, 1024, 768};

  h.backend.post_message(h.backend.id_of("main"), "zunelo://localhost/index.html",
                         R"({"cmd":"plugin:window|inner_size","callback":11,"error":12,)"
                         R"("payload":{},"__ZUNELO_INVOKE_KEY__":"0123456789abcdefghij"})");
  h.backend.run_posted();
  EXPECT_EQ(h.backend.window("main").scripts,
            std::vector{*bridge::callback_script(11, R"({"width":1024,"height":768})")});
  EXPECT_TRUE(h.backend.window("side").scripts.empty());
}

// A page's call over its web process's direct channel reaches the bridge and its answer comes
// back over the channel; a window command runs on the loop thread, as on the other paths.
TEST(AppWebviewTest, ACallOverADirectChannelIsAnsweredOverIt) {
  Harness h;
  ASSERT_TRUE(register_stock_groups(h.app));
  ASSERT_TRUE(install_bridge(h.app, "0123456789abcdefghij"));
  WindowEntry main = entry("main");
  main.url = {WindowUrl::Kind::App, "index.html"};
  ASSERT_TRUE(h.app.create_window(main));
  h.backend.run_posted();
  h.backend.window("main").inner = {0, 0, 1024, 768};
  const auto& events = h.backend.window("main").webview_events;
  ASSERT_TRUE(events.direct_channel);
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  events.direct_channel(ends[1]);

  const std::string head =
      "Content-Type: application/json\r\nZunelo-Callback: 1\r\nZunelo-Error: 2\r\n"
      "Zunelo-Invoke-Key: 0123456789abcdefghij";
  const std::string call =
      direct::frame_head(direct::FrameKind::Call, 0, 9, 1,
                         {"plugin:window|inner_size", "zunelo://localhost", head}, 2) +
      "{}";
  ASSERT_EQ(::write(ends[0], call.data(), call.size()), static_cast<ssize_t>(call.size()));
  // The next frame the host writes, running the loop meanwhile; nothing past the deadline or
  // once the socket fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  direct::FrameReader reader;
  auto next_frame = [&]() -> std::optional<direct::Frame> {
    while (std::chrono::steady_clock::now() < deadline) {
      h.backend.run_posted();
      if (auto frame = reader.next()) return frame;
      pollfd fd{ends[0], POLLIN, 0};
      if (::poll(&fd, 1, 1) <= 0) continue;
      auto space = reader.space();
      const auto got = ::read(ends[0], space.data(), space.size());
      EXPECT_GT(got, 0);
      if (got <= 0) return std::nullopt;
      reader.commit(static_cast<std::size_t>(got));
    }
    return std::nullopt;
  };
  // The command waits for the loop thread.
  auto frame = next_frame();
  ASSERT_TRUE(frame);
  auto answer = direct::read_answer(std::move(*frame));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, 9u);
  EXPECT_EQ(answer->kind, direct::AnswerKind::Json);
  EXPECT_EQ(answer->body, R"({"width":1024,"height":768})");

  // Scripts for the page, an event's delivery among them, now go over the channel too.
  bool queued = false;
  h.app.eval("main", "deliver(1)", [&queued](bool was) { queued = was; });
  auto script = next_frame();
  ASSERT_TRUE(script);
  EXPECT_EQ(script->header.kind, static_cast<std::uint32_t>(direct::FrameKind::Script));
  EXPECT_EQ(script->body, "deliver(1)");
  h.backend.run_posted();
  EXPECT_TRUE(queued);
  for (const auto& evaluated : h.backend.window("main").scripts) EXPECT_NE(evaluated, "deliver(1)");
  ::close(ends[0]);
}

// Without the hook (a shell that refuses the channel) web processes are told no.
TEST(AppWebviewTest, WithoutTheHookAWebViewOffersNoDirectChannel) {
  Harness h;
  ASSERT_TRUE(install_bridge(h.app, "0123456789abcdefghij"));
  h.app.hooks().direct_channel = nullptr;
  ASSERT_TRUE(h.app.create_window(entry("main")));
  EXPECT_FALSE(h.backend.window("main").webview_events.direct_channel);
}

// A centred window is placed without a frame at first; the first move that reports the
// frame the window manager gave it places it once more, frame included.
TEST(AppCentringTest, TheFirstMoveWithAKnownFramePlacesTheWindowOnceMore) {
  using Tweak = std::function<void(WindowEntry&)>;
  const Tweak centred = [](WindowEntry& e) { e.center = true; };
  struct Case {
    const char* name;
    Tweak tweak;
    double scale;
    platform::FrameExtents frame;
    std::vector<std::pair<int, int>> moved;  // physical pixels
    std::vector<std::pair<double, double>> placed;
  };
  const Case cases[] = {
      {"frame not yet known", centred, 1, {}, {{288, 116}, {288, 116}}, {}},
      {"framed", centred, 1, {1, 37, 1, 1}, {{288, 116}, {287, 97}, {0, 0}}, {{287, 97}}},
      {"already in place", centred, 1, {1, 37, 1, 1}, {{287, 97}, {0, 0}}, {}},
      {"scaled", centred, 2, {2, 74, 2, 2}, {{576, 232}}, {{287, 97}}},
      {"scaled, already in place", centred, 2, {2, 74, 2, 2}, {{574, 194}}, {}},
      {"undecorated",
       [](WindowEntry& e) {
         e.center = true;
         e.decorations = false;
       },
       1,
       {1, 37, 1, 1},
       {{288, 116}},
       {}},
      {"placed by the entry",
       [](WindowEntry& e) {
         e.center = true;
         e.x = 10;
         e.y = 20;
       },
       1,
       {1, 37, 1, 1},
       {{10, 20}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    const double s = c.scale;
    h.backend.primary =
        platform::Monitor{"DP-1", {0, 0, 1600 * s, 1000 * s}, {0, 0, 1600 * s, 1000 * s}, s};
    WindowEntry e = entry("main");
    e.width = 1024;
    e.height = 768;
    c.tweak(e);
    ASSERT_TRUE(h.app.create_window(e));
    const auto id = h.backend.id_of("main");
    using Point = std::pair<double, double>;
    const Point expected = e.x ? Point{10, 20} : Point{288, 116};
    EXPECT_EQ(h.backend.window("main").spec.position, expected);
    h.backend.frame = c.frame;
    for (const auto& [x, y] : c.moved) h.backend.move(id, x, y);
    EXPECT_EQ(h.backend.window("main").moves, c.placed);
  }
}

// A window opens at its own position when its entry gives one (both coordinates), centred when
// it asks to be and a monitor is known, and otherwise where the window manager puts it, which
// no later move changes.
TEST(AppCentringTest, AWindowOpensAtItsPositionCentredOrWhereTheWindowManagerPutsIt) {
  using Point = std::pair<double, double>;
  struct Case {
    const char* name;
    bool center, monitor_known;
    std::optional<double> x, y;
    std::optional<Point> position;
    std::vector<Point> placed;  // once the first move knows the frame
  };
  const Case cases[] = {
      {"not centred", false, true, {}, {}, std::nullopt, {}},
      {"centred, no monitor known", true, false, {}, {}, std::nullopt, {}},
      {"a position of its own", false, true, 10, 20, Point{10, 20}, {}},
      {"only one coordinate: centred", true, true, 10, {}, Point{288, 116}, {{287, 97}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    if (c.monitor_known)
      h.backend.primary = platform::Monitor{"DP-1", {0, 0, 1600, 1000}, {0, 0, 1600, 1000}, 1};
    WindowEntry e = entry("main");
    e.width = 1024;
    e.height = 768;
    e.center = c.center;
    e.x = c.x;
    e.y = c.y;
    ASSERT_TRUE(h.app.create_window(e));
    EXPECT_EQ(h.backend.window("main").spec.position, c.position);
    h.backend.frame = {1, 37, 1, 1};
    h.backend.move(h.backend.id_of("main"), 5, 5);
    EXPECT_EQ(h.backend.window("main").moves, c.placed);
  }
}

namespace fs = std::filesystem;

// A window that cannot be made leaves nothing behind: no window on screen, its label free for
// a second try once the cause is gone, and the program not ended as if its last window had
// closed.
class AppCreationTest : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch_{"zunelo-app"};
  const fs::path root_ = scratch_.path();
};

// What a case breaks before the first try and mends before the second.
struct Scene {
  fs::path data;     // XDG_DATA_HOME
  fs::path profile;  // the window's data folder in it
  FakeBackend& backend;
  testing::ScopedEnv& env;
};

std::string with_profile(std::string text, const fs::path& profile) {
  const std::string mark = "{profile}";
  if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), profile);
  return text;
}

TEST_F(AppCreationTest, AWindowThatCannotBeMadeLeavesNothingBehind) {
  using Step = std::function<void(Scene&)>;
  struct Case {
    const char* name;
    Step cause, mend;
    std::string error;  // "{profile}" stands for the data folder
    bool window_made;   // the backend had made the window before the failure
  };
  const Case cases[] = {
      {"the data home is a file", [](Scene& s) { std::ofstream(s.data) << "x"; },
       [](Scene& s) { fs::remove(s.data); },
       "failed to create the data folder {profile}: Not a directory", false},
      {"no data home at all",
       [](Scene& s) {
         s.env.set("XDG_DATA_HOME", std::nullopt);
         s.env.set("HOME", "relative");
       },
       [](Scene& s) { s.env.set("XDG_DATA_HOME", s.data.string()); },
       "failed to find the user's data folder: neither XDG_DATA_HOME nor HOME is an absolute "
       "path",
       false},
      // A folder in the probe file's place stops the write even for root, whom modes do not.
      {"a data folder that cannot take a file",
       [](Scene& s) { fs::create_directories(s.profile / ".write-probe"); },
       [](Scene& s) { fs::remove(s.profile / ".write-probe"); },
       "the data folder {profile} is not writable: Is a directory", false},
      {"the window refused by the engine",
       [](Scene& s) { s.backend.create_window_error = "failed to open the display"; },
       [](Scene& s) { s.backend.create_window_error.reset(); }, "failed to open the display",
       false},
      {"the web view refused by the engine",
       [](Scene& s) { s.backend.create_webview_error = "the web process did not start"; },
       [](Scene& s) { s.backend.create_webview_error.reset(); }, "the web process did not start",
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = root_ / std::to_string(n++);
    testing::ScopedEnv env;
    env.set("XDG_DATA_HOME", data.string());
    Harness h;
    std::vector<std::string> created, gone;
    h.app.hooks().created = [&](const std::string& label) { created.push_back(label); };
    h.app.hooks().gone = [&](const std::string& label) { gone.push_back(label); };
    Scene scene{data, data / "com.varten.app", h.backend, env};
    WindowEntry e;
    e.label = "main";
    c.cause(scene);

    auto made = h.app.create_window(e);
    if (made) {
      ADD_FAILURE() << "the window was made";
      continue;
    }
    EXPECT_EQ(made.error().message, with_profile(c.error, scene.profile));
    if (c.window_made) {
      EXPECT_EQ(h.backend.windows.size(), 1u);
      EXPECT_FALSE(h.backend.windows.begin()->second.alive);
      EXPECT_EQ(h.backend.destroyed, std::vector<platform::WindowId>{1});
    } else {
      EXPECT_TRUE(h.backend.windows.empty());
    }
    EXPECT_TRUE(h.app.window_labels().empty());
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(gone.empty()) << "a window never announced is not announced gone";
    EXPECT_FALSE(h.backend.exit_code) << "the program was told to end";

    c.mend(scene);
    auto again = h.app.create_window(e);
    if (!again) {
      ADD_FAILURE() << "the second try failed: " << again.error().message;
      continue;
    }
    EXPECT_EQ(h.app.window_labels(), std::vector<std::string>{"main"});
    EXPECT_EQ(created, std::vector<std::string>{"main"});
    auto& window = h.backend.window("main");
    EXPECT_TRUE(window.alive);
    EXPECT_EQ(window.webview ? window.webview->data_dir : "no web view", scene.profile.string());
    EXPECT_FALSE(h.backend.exit_code);
  }
}

}  // namespace
}  // namespace zunelo::app
