/*
 * Plays the platform engine in memory for unit tests: what the application asks is recorded on the
 * backend or on the FakeWindow concerned, and the test fires events back through the callbacks
 * stored at creation. Window ids resolve through open() or open_page(), so most calls on a closed
 * window or a lost page do nothing. Posted tasks wait in a queue that run_posted() drains on the
 * calling thread; run() adds idle actions and stops once quit() has set the exit code. The mutex
 * covers the queue and the notification records but not the window map, so window calls belong on
 * the thread that runs the tasks.
 */
#include "support/fake_backend.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zunelo::testing {

FakeWindow& FakeBackend::window(std::string_view label) {
  return windows.at(id_of(label));
}

platform::WindowId FakeBackend::id_of(std::string_view label) {
  // Ids grow with each creation, so walking backwards finds the newest window first. Destroyed
  // windows stay in the map and match too, which lets a test inspect one after it closed.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (it->second.spec.label == label) return it->first;
  ADD_FAILURE() << "no window labelled " << label << " was created";
  throw std::out_of_range("no such window");
}

std::optional<std::function<void()>> FakeBackend::next_task() {
  std::lock_guard lock(mutex_);
  if (tasks_.empty()) return std::nullopt;
  // Moved out under the lock but run by the caller without it, so a task may itself call post()
  // without deadlocking.
  auto task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

int FakeBackend::run_posted() {
  int ran = 0;
  // Checked before each task: with three queued and the second calling quit(), this returns 2 and
  // the third stays in the queue.
  while (!exit_code) {
    auto task = next_task();
    if (!task) break;
    (*task)();
    ++ran;
  }
  return ran;
}

std::size_t FakeBackend::queued() {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void FakeBackend::when_idle(std::function<void()> action) {
  idle_actions_.push_back(std::move(action));
}

int FakeBackend::run(std::function<void()> ready, std::function<void()> end_requested) {
  end_requested_ = std::move(end_requested);
  // As in the engine, `ready` waits behind whatever was posted before the loop started.
  post(std::move(ready));
  while (true) {
    // The queue is drained again after each idle action, so the next action sees the full effect
    // of the one before. An exit code set before the loop started means not even `ready` runs.
    run_posted();
    if (exit_code) return *exit_code;
    if (idle_actions_.empty()) return kRanDry;
    auto action = std::move(idle_actions_.front());
    // Removed before it is called, so the action may add further ones through when_idle().
    idle_actions_.pop_front();
    action();
  }
}

void FakeBackend::end_session() {
  // Does not end the loop by itself: run() goes on until something calls quit(). Before run()
  // there is no callback and nothing happens.
  if (end_requested_) end_requested_();
}

platform::InstanceAnswer FakeBackend::ask_to_show(const std::string& profile) {
  if (!claimed_profile) return platform::InstanceAnswer::Unreachable;
  if (exit_code || profile != *claimed_profile) return platform::InstanceAnswer::Declined;
  // A claim made with an empty callback still counts as Shown.
  if (show_) show_();
  return platform::InstanceAnswer::Shown;
}

void FakeBackend::claim_instance(const std::string&, const std::string& profile,
                                 std::function<void()> show) {
  claimed_profile = profile;
  // Counts every window created so far, destroyed ones included, since their entries are kept.
  windows_when_claimed = windows.size();
  show_ = std::move(show);
}

platform::InstanceAnswer FakeBackend::ask_running_instance(const std::string&,
                                                           const std::string& profile) {
  asked.push_back(profile);
  return running_copy ? running_copy(profile) : platform::InstanceAnswer::Unreachable;
}

void FakeBackend::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

void FakeBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  // The delay is noted, not waited for: tasks run in posting order, so one posted with 500 ms runs
  // before a later one with 10 ms.
  delays.push_back(delay);
  tasks_.push_back(std::move(task));
}

FakeWindow* FakeBackend::open(platform::WindowId id) {
  auto it = windows.find(id);
  // The pointer stays valid while other windows are created, because a map does not move its
  // entries.
  return it != windows.end() && it->second.alive ? &it->second : nullptr;
}

FakeWindow* FakeBackend::open_page(platform::WindowId id) {
  auto* window = open(id);
  return window && window->page_alive ? window : nullptr;
}

Result<platform::WindowId> FakeBackend::create_window(const platform::WindowSpec& spec,
                                                      platform::WindowEvents events) {
  // The error is not cleared by use, so creation keeps failing until the test resets it. A failed
  // attempt uses up no id.
  if (create_window_error) return fail(*create_window_error);
  const platform::WindowId id = next_id_++;
  FakeWindow& window = windows[id];
  window.spec = spec;
  window.events = std::move(events);
  return id;
}

Result<void> FakeBackend::create_webview(platform::WindowId id, platform::WebViewSpec spec,
                                         platform::WebViewEvents events) {
  if (create_webview_error) return fail(*create_webview_error);
  auto* window = open(id);
  if (!window) return fail("window not found");
  // The spec remains after destroy_webview(), so a window accepts one web view in its lifetime,
  // even when its page is gone.
  if (window->webview) return fail("the window already has a web view");
  window->webview = std::move(spec);
  window->webview_events = std::move(events);
  window->page_alive = true;
  return {};
}

void FakeBackend::destroy_window(platform::WindowId id) {
  auto* window = open(id);
  if (!window) return;
  // Marked closed before the callback runs: a handler that destroys the same window again finds it
  // closed, so the destruction is recorded and announced once.
  window->alive = false;
  window->page_alive = false;
  destroyed.push_back(id);
  if (window->events.destroyed) window->events.destroyed();
}

void FakeBackend::present_window(platform::WindowId id) {
  if (open(id)) presented.push_back(id);
}

void FakeBackend::destroy_webview(platform::WindowId id) {
  // The window itself stays open and keeps answering state queries; what stops is everything that
  // goes through open_page().
  if (auto* window = open(id)) window->page_alive = false;
}

void FakeBackend::evaluate_script(platform::WindowId id, std::string script) {
  if (auto* window = open_page(id)) window->scripts.push_back(std::move(script));
}

void FakeBackend::load_url(platform::WindowId id, const std::string& url) {
  if (auto* window = open_page(id)) window->loaded.push_back(url);
}

void FakeBackend::show_problem_page(platform::WindowId id, platform::LoadProblem problem,
                                    const std::string& url) {
  if (auto* window = open_page(id)) window->problem_pages.emplace_back(problem, url);
}

platform::Rect FakeBackend::inner_rect(platform::WindowId id) {
  auto* window = open(id);
  return window ? window->inner : platform::Rect{};
}

platform::Rect FakeBackend::outer_rect(platform::WindowId id) {
  auto* window = open(id);
  return window ? window->outer : platform::Rect{};
}

double FakeBackend::scale_factor(platform::WindowId id) {
  auto* window = open(id);
  return window ? window->scale : 1.0;
}

void FakeBackend::move_window(platform::WindowId id, double x, double y) {
  if (auto* window = open(id)) window->moves.emplace_back(x, y);
}

void FakeBackend::set_fullscreen(platform::WindowId id, bool on) {
  if (auto* window = open(id)) window->fullscreen = on;
}

bool FakeBackend::is_focused(platform::WindowId id) {
  auto* window = open(id);
  return window && window->focused;
}

bool FakeBackend::is_maximized(platform::WindowId id) {
  auto* window = open(id);
  return window && window->maximized;
}

bool FakeBackend::is_minimized(platform::WindowId id) {
  auto* window = open(id);
  return window && window->minimized;
}

bool FakeBackend::is_fullscreen(platform::WindowId id) {
  auto* window = open(id);
  return window && window->fullscreen;
}

bool FakeBackend::is_visible(platform::WindowId id) {
  auto* window = open(id);
  return window && window->visible;
}

void FakeBackend::toggle_maximize(platform::WindowId id) {
  if (auto* window = open(id)) {
    // Two toggles restore the flag, so the separate count is what shows that they happened.
    window->maximized = !window->maximized;
    ++window->maximize_toggles;
  }
}

void FakeBackend::start_dragging(platform::WindowId id) {
  if (auto* window = open(id)) ++window->drags;
}

Result<std::uint32_t> FakeBackend::notify(const platform::NotifyRequest& request) {
  std::uint32_t id = 0;
  std::optional<Error> failure;
  {
    std::lock_guard lock(mutex_);
    // Recorded even when the call is set to fail, and a failing call still takes an id.
    notifications.push_back(request);
    failure = notify_failure;
    // A replacement keeps its id and leaves the counter alone: after answers 1 and 2, replacing 1
    // answers 1 again and the next new one gets 3.
    id = request.replaces_id != 0 ? request.replaces_id : next_notification_id_++;
    last_notification_id_ = id;
  }
  // Called with the mutex released, so the hook may block, or call close_notification() and
  // last_notification_id(), without deadlocking.
  if (while_notifying) while_notifying(id);
  // Told once the answer is on its way, so that a test that waited sees the caller's side.
  std::lock_guard lock(mutex_);
  notified_.notify_all();
  if (failure) return *failure;
  return id;
}

void FakeBackend::close_notification(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  closed_notifications.push_back(id);
  // Waiters for notifications and for closes share one condition variable, so all are woken and
  // each checks its own count.
  notified_.notify_all();
}

void FakeBackend::watch_notifications(platform::NotificationSignals signals) {
  notification_signals = std::move(signals);
}

// A deadline only so that a missing call fails the test instead of hanging it.
constexpr auto kCallDeadline = std::chrono::seconds(30);

std::vector<platform::NotifyRequest> FakeBackend::wait_for_notifications(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before sleeping, so notifications sent earlier count. After the
  // deadline the returned list may be shorter than `count`, which the caller has to check.
  notified_.wait_for(lock, kCallDeadline, [&] { return notifications.size() >= count; });
  return notifications;
}

std::vector<std::uint32_t> FakeBackend::wait_for_closes(std::size_t count) {
  std::unique_lock lock(mutex_);
  notified_.wait_for(lock, kCallDeadline, [&] { return closed_notifications.size() >= count; });
  return closed_notifications;
}

std::uint32_t FakeBackend::last_notification_id() {
  std::lock_guard lock(mutex_);
  return last_notification_id_;
}

void FakeBackend::server_activates(std::uint32_t id) {
  // A failed ASSERT returns from this function alone, skipping the call below; the calling test
  // carries on.
  ASSERT_TRUE(notification_signals) << "nothing watches the notification server";
  notification_signals->activated(id);
}

void FakeBackend::server_closes(std::uint32_t id) {
  ASSERT_TRUE(notification_signals) << "nothing watches the notification server";
  notification_signals->closed(id);
}

void FakeBackend::server_goes() {
  ASSERT_TRUE(notification_signals) << "nothing watches the notification server";
  notification_signals->server_gone();
}

bool FakeBackend::request_close(platform::WindowId id) {
  auto* window = open(id);
  if (!window) return false;
  // A window without a close_requested handler consents to closing.
  const bool close = !window->events.close_requested || window->events.close_requested();
  // Harmless if the handler already destroyed the window: the second call finds it closed and does
  // nothing.
  if (close) destroy_window(id);
  return close;
}

void FakeBackend::resize(platform::WindowId id, int width, int height) {
  // Just the event: `inner` and `outer` keep their values, so a test whose handler queries the
  // geometry sets them first.
  if (auto* window = open(id); window && window->events.resized)
    window->events.resized(width, height);
}

void FakeBackend::move(platform::WindowId id, int x, int y) {
  if (auto* window = open(id); window && window->events.moved) window->events.moved(x, y);
}

void FakeBackend::focus(platform::WindowId id, bool focused) {
  auto* window = open(id);
  if (!window) return;
  // Stored before the event fires, so a handler that calls is_focused() gets the new state.
  // change_scale() keeps the same order.
  window->focused = focused;
  if (window->events.focus_changed) window->events.focus_changed(focused);
}

void FakeBackend::change_scale(platform::WindowId id, double scale, int width, int height) {
  auto* window = open(id);
  if (!window) return;
  window->scale = scale;
  if (window->events.scale_changed) window->events.scale_changed(scale, width, height);
}

void FakeBackend::change_theme(platform::WindowId id, bool dark) {
  // The backend's `dark` is left as it was, so dark_theme() gives the old answer unless the test
  // changes it too.
  if (auto* window = open(id); window && window->events.theme_changed)
    window->events.theme_changed(dark);
}

void FakeBackend::post_message(platform::WindowId id, std::string frame_url, std::string text) {
  if (auto* window = open_page(id); window && window->webview_events.message)
    // A fake page has one document: answers land where evaluated scripts do.
    window->webview_events.message(
        std::move(frame_url), std::move(text),
        [this, id](std::string script) { evaluate_script(id, std::move(script)); });
}

bool FakeBackend::navigate(platform::WindowId id, const std::string& url) {
  auto* window = open_page(id);
  if (!window) return false;
  // Without a navigation handler the page may go anywhere; a missing page refuses. The url is not
  // added to `loaded`, which records load_url() calls.
  return !window->webview_events.navigation || window->webview_events.navigation(url);
}

void FakeBackend::load(platform::WindowId id, platform::LoadEvent event, const std::string& url) {
  if (auto* window = open_page(id); window && window->webview_events.load)
    window->webview_events.load(event, url);
}

void FakeBackend::drag(platform::WindowId id, const platform::DragEvent& event) {
  if (auto* window = open_page(id); window && window->webview_events.drag)
    window->webview_events.drag(event);
}

void FakeBackend::finish_download(platform::WindowId id, const platform::DownloadOutcome& outcome) {
  if (auto* window = open_page(id); window && window->webview_events.download)
    window->webview_events.download(outcome);
}

void FakeBackend::terminate_web_process(platform::WindowId id) {
  // The page still counts as alive afterwards, so scripts and loads the handler issues in response
  // are recorded.
  if (auto* window = open_page(id); window && window->webview_events.web_process_terminated)
    window->webview_events.web_process_terminated();
}

}  // namespace zunelo::testing
