#pragma once
// An in-memory engine for unit tests: records what the application asks of it, answers with
// values the test sets, and fires window and web-view events the way the GTK backend does.
// Posted tasks wait until the test runs them (run_posted) or the loop runs (run).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/backend_interface.hpp"
#include "platform/geometry.hpp"
#include "platform/image.hpp"
#include "platform/instance.hpp"
#include "platform/notify_request.hpp"
#include "platform/webview.hpp"
#include "platform/window.hpp"

namespace zunelo::testing {

struct FakeWindow {
  platform::WindowSpec spec;
  platform::WindowEvents events;
  bool alive = true;

  // Set once the web view is created; the page is gone again after destroy_webview.
  std::optional<platform::WebViewSpec> webview;
  platform::WebViewEvents webview_events;
  bool page_alive = false;

  std::vector<std::string> scripts;  // evaluated in the page, in order
  std::vector<std::string> loaded;   // load_url, in order
  // show_problem_page, in order.
  std::vector<std::pair<platform::LoadProblem, std::string>> problem_pages;

  // Answers of the state queries, physical pixels.
  platform::Rect inner, outer;
  double scale = 1.0;
  bool focused = false, maximized = false, minimized = false, fullscreen = false, visible = true;

  // What was done to the window.
  std::vector<std::pair<double, double>> moves;  // move_window, logical pixels
  int maximize_toggles = 0;
  int drags = 0;
};

class FakeBackend final : public platform::Backend {
 public:
  // Answers the test may set.
  std::optional<platform::Monitor> primary;
  std::vector<platform::Monitor> all_monitors;
  platform::FrameExtents frame;
  bool dark = false;
  std::pair<double, double> cursor{0, 0};
  std::optional<std::string> create_window_error, create_webview_error;
  Result<platform::DecodedImage> decoded = fail("no image set");
  // Set: notify() fails with it, as a server that is gone or does not answer.
  std::optional<Error> notify_failure;
  // Runs inside notify(), off the lock, with the id about to be answered: a test holds the
  // answer back here, or makes the server act before the caller hears it.
  std::function<void(std::uint32_t id)> while_notifying;

  // Ids count from 1 in creation order.
  std::map<platform::WindowId, FakeWindow> windows;
  std::vector<platform::WindowId> destroyed;  // in order
  std::vector<platform::NotifyRequest> notifications;
  std::vector<std::uint32_t> closed_notifications;  // close_notification, in order
  // What watch_notifications() was given; the server's news goes through it (server_*).
  std::optional<platform::NotificationSignals> notification_signals;
  std::optional<int> exit_code;  // set by quit()
  // The copy a later start reaches on the session bus: what ask_running_instance() answers
  // (Unreachable when unset), and the profiles it was asked about, in order.
  std::function<platform::InstanceAnswer(const std::string& profile)> running_copy;
  std::vector<std::string> asked;
  std::optional<std::string> claimed_profile;  // set by claim_instance()
  std::size_t windows_when_claimed = 0;
  std::vector<platform::WindowId> presented;  // present_window, in order

  // Delays asked of post_after, in order; the tasks wait with the posted ones.
  std::vector<std::chrono::milliseconds> delays;

  // Waits until `count` notifications were sent (from any thread), or a generous deadline
  // passed, and returns a copy of those sent.
  std::vector<platform::NotifyRequest> wait_for_notifications(std::size_t count);
  // The same for close_notification.
  std::vector<std::uint32_t> wait_for_closes(std::size_t count);
  // The id notify() answered last (0 before the first).
  std::uint32_t last_notification_id();

  // The notification server's news, as the loop thread hears it. Ids are those notify()
  // answered: a server counts them from 1, and a notification that replaces one keeps its id.
  void server_activates(std::uint32_t id);
  void server_closes(std::uint32_t id);
  void server_goes();

  // The latest window created with `label`; fails the test when there is none.
  FakeWindow& window(std::string_view label);
  platform::WindowId id_of(std::string_view label);

  // Runs posted tasks, and the ones they post, until none is left or quit() was called.
  // Returns how many ran.
  int run_posted();
  // How many posted tasks wait to run.
  std::size_t queued();
  // An action run() takes once it has nothing else to do, as a user acting on an idle program.
  void when_idle(std::function<void()> action);
  // What run() returns when its work runs out without quit(): a real loop would wait for good.
  static constexpr int kRanDry = -1;

  // SIGTERM, SIGHUP or SIGINT while run() runs.
  void end_session();
  // A later start on `profile` asks this copy to show its window, as the session bus would
  // carry it: Declined once quit() was called or for another profile.
  platform::InstanceAnswer ask_to_show(const std::string& profile);

  // Window events, fired as the engine fires them.
  // The close button: destroys the window unless close_requested says no. True when destroyed.
  bool request_close(platform::WindowId id);
  void resize(platform::WindowId id, int width, int height);
  void move(platform::WindowId id, int x, int y);
  void focus(platform::WindowId id, bool focused);
  void change_scale(platform::WindowId id, double scale, int width, int height);
  void change_theme(platform::WindowId id, bool dark);

  // Web-view events.
  void post_message(platform::WindowId id, std::string frame_url, std::string text);
  // Returns whether the navigation may go ahead.
  bool navigate(platform::WindowId id, const std::string& url);
  void load(platform::WindowId id, platform::LoadEvent event, const std::string& url);
  void drag(platform::WindowId id, const platform::DragEvent& event);
  void terminate_web_process(platform::WindowId id);
  void finish_download(platform::WindowId id, const platform::DownloadOutcome& outcome);

  // platform::Backend
  std::string engine_version() override { return "Fake 1.0"; }
  int run(std::function<void()> ready, std::function<void()> end_requested) override;
  void quit(int code) override { exit_code = code; }
  void post(std::function<void()> task) override;
  void claim_instance(const std::string& app_id, const std::string& profile,
                      std::function<void()> show) override;
  platform::InstanceAnswer ask_running_instance(const std::string& app_id,
                                                const std::string& profile) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  std::optional<platform::Monitor> primary_monitor() override { return primary; }
  std::vector<platform::Monitor> monitors() override { return all_monitors; }
  platform::FrameExtents frame_extents(platform::WindowId) override { return frame; }
  Result<platform::WindowId> create_window(const platform::WindowSpec& spec,
                                           platform::WindowEvents events) override;
  Result<void> create_webview(platform::WindowId window, platform::WebViewSpec spec,
                              platform::WebViewEvents events) override;
  void destroy_window(platform::WindowId id) override;
  void destroy_webview(platform::WindowId id) override;
  void present_window(platform::WindowId id) override;
  void evaluate_script(platform::WindowId id, std::string script) override;
  void load_url(platform::WindowId id, const std::string& url) override;
  void show_problem_page(platform::WindowId id, platform::LoadProblem problem,
                         const std::string& url) override;
  platform::Rect inner_rect(platform::WindowId id) override;
  platform::Rect outer_rect(platform::WindowId id) override;
  double scale_factor(platform::WindowId id) override;
  void move_window(platform::WindowId id, double x, double y) override;
  void set_fullscreen(platform::WindowId id, bool on) override;
  bool is_focused(platform::WindowId id) override;
  bool is_maximized(platform::WindowId id) override;
  bool is_minimized(platform::WindowId id) override;
  bool is_fullscreen(platform::WindowId id) override;
  bool is_visible(platform::WindowId id) override;
  void toggle_maximize(platform::WindowId id) override;
  void start_dragging(platform::WindowId id) override;
  bool dark_theme() override { return dark; }
  std::pair<double, double> cursor_position() override { return cursor; }
  Result<platform::DecodedImage> decode_image(std::string_view bytes) override { return decoded; }
  Result<std::uint32_t> notify(const platform::NotifyRequest& request) override;
  void close_notification(std::uint32_t id) override;
  void watch_notifications(platform::NotificationSignals signals) override;

 private:
  // The window if it is still open (the engine ignores calls on closed windows).
  FakeWindow* open(platform::WindowId id);
  FakeWindow* open_page(platform::WindowId id);
  std::optional<std::function<void()>> next_task();

  // Guards tasks_, notifications and closed_notifications: post(), notify() and
  // close_notification() come from any thread.
  std::mutex mutex_;
  std::condition_variable notified_;
  std::uint32_t next_notification_id_ = 1;
  std::uint32_t last_notification_id_ = 0;
  std::deque<std::function<void()>> tasks_;
  platform::WindowId next_id_ = 1;
  std::deque<std::function<void()>> idle_actions_;
  std::function<void()> end_requested_;
  std::function<void()> show_;
};

}  // namespace zunelo::testing
