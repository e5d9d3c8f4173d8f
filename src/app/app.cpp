#include "app/app.hpp"

#include <algorithm>
#include <cmath>

#include "app/app_origin_options.hpp"
#include "app/browser_args.hpp"
#include "app/centering.hpp"
#include "app/data_folder.hpp"
#include "app/download_notice.hpp"
#include "app/engine_missing.hpp"
#include "app/locale.hpp"
#include "app/notification_sender.hpp"
#include "app/window_specs.hpp"
#include "base/runtime.hpp"
#include "bridge/page/page_scripts.hpp"
#include "platform/geometry.hpp"
#include "platform/loader.hpp"
#include "platform/notify_request.hpp"

namespace zunelo::app {
namespace {

// The web view's profile folder, made with its parents and checked writable; empty for a
// window that keeps no profile.
Result<std::string> prepare_profile(const WindowEntry& entry, std::string_view identifier) {
  if (entry.incognito) return std::string();
  auto folder = data_folder_path(identifier, process_env);
  if (!folder) return std::move(folder).error();
  if (auto made = ensure_folder(*folder); !made) return made.error();
  // A folder an earlier version left open to other users is closed before the engine uses it.
  make_private(*folder);
  if (auto probed = probe_writable(*folder); !probed) return probed.error();
  note_folder_in_use(*folder);
  return folder;
}

}  // namespace

// download_notices_ reads the member context_, not the parameter, which has been moved from by
// then; this relies on context_ being declared first.
App::App(Context context, ServiceList& services, platform::Backend* backend)
    : context_(std::move(context)),
      services_(services),
      backend_(backend),
      download_notices_(context_.config.identifier) {}

std::optional<platform::WindowId> App::window_id(std::string_view label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.id;
}

// Returns copies, so close_all can destroy windows while it walks the list, even if that erases
// entries from windows_.
std::vector<std::string> App::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

// The pointer leads into windows_ and dangles once on_destroyed erases the label.
const WindowEntry* App::window_entry(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second.entry;
}

std::string App::document_url(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? std::string() : it->second.document_url;
}

// Asks the backend alone; the map entry goes later, when the destroyed event reaches on_destroyed.
void App::destroy_window(std::string_view label) {
  if (auto id = window_id(label); id && backend_) backend_->destroy_window(*id);
}

void App::close_all() {
  if (!backend_) return;
  // With no window open no destroyed event would come to end the loop, so it is ended here.
  if (windows_.empty()) {
    backend_->quit(0);
    return;
  }
  // The last one destroyed ends the loop.
  for (const auto& label : window_labels()) destroy_window(label);
}

// Walks the configured order, not the alphabetical order of windows_, and stops at the first open
// window. Windows missing from the configuration are not considered. The hook runs before the
// window is presented.
void App::bring_to_front() {
  for (const auto& entry : context_.config.app.windows) {
    if (auto id = window_id(entry.label)) {
      if (hooks_.brought_to_front) hooks_.brought_to_front(entry.label);
      backend_->present_window(*id);
      return;
    }
  }
}

void App::post(std::function<void()> task) {
  if (backend_) backend_->post(std::move(task));
}

void App::eval(std::string label, std::string script, std::function<void(bool queued)> queued) {
  if (!backend_) {
    if (queued) queued(false);
    return;
  }
  if (script_route_ && script_route_(label, script)) {
    if (queued) post([queued = std::move(queued)] { queued(true); });
    return;
  }
  post([this, label = std::move(label), script = std::move(script),
        queued = std::move(queued)]() mutable {
    const auto id = window_id(label);
    if (id) backend_->evaluate_script(*id, std::move(script));
    if (queued) queued(id.has_value());
  });
}

void App::on_web_process_terminated(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // A crashed page comes back at the start address instead of leaving a blank window, but a
  // page that keeps crashing is not reloaded in a loop.
  const std::string url = window_start_url(it->second.entry, bridge::UrlStyle::CustomScheme);
  // The history lives in the window's map entry, so crashes are counted per window and forgotten
  // with it. The verdict leads to one of three steps: a problem page, a reload at once, or a
  // reload after a delay.
  const CrashVerdict verdict = after_crash(it->second.crashes, std::chrono::steady_clock::now());
  if (verdict.give_up) {
    backend_->show_problem_page(it->second.id, platform::LoadProblem::Unresponsive, url);
  } else if (verdict.delay.count() == 0) {
    backend_->load_url(it->second.id, url);
  } else {
    // The window may close during the delay, so the callback looks the label up again and does
    // nothing if it has gone.
    backend_->post_after(verdict.delay, [this, label, url] {
      if (auto id = window_id(label)) backend_->load_url(*id, url);
    });
  }
}

void App::on_download(const platform::DownloadOutcome& outcome) {
  // The notification service may take its time: tell it from the toast thread.
  auto send = [this](std::vector<platform::NotifyRequest> requests) {
    if (requests.empty()) return;
    for (auto& request : requests)
      sign_notification(request, context_.config.identifier, context_.config.product_name);
    // The job owns the requests and a copy of the backend pointer, not this, so it reads no App
    // member from the other thread; signing is done before for the same reason.
    spawn_serial([backend = backend_, requests = std::move(requests)] {
      for (const auto& request : requests) (void)backend->notify(request);
    });
  };
  // add returns the notices to send now and, when some are held back, the time at which to flush
  // them.
  auto step = download_notices_.add(outcome, DownloadNotices::Clock::now());
  send(std::move(step.now));
  if (!step.flush_at) return;
  // Rounded up so the timer can't fire before flush_at: 1.2 ms left becomes 2 ms, where rounding
  // down would flush after 1 ms. If the time has already passed, the negative delay is raised to 0
  // below.
  const auto delay =
      std::chrono::ceil<std::chrono::milliseconds>(*step.flush_at - DownloadNotices::Clock::now());
  backend_->post_after(std::max(delay, std::chrono::milliseconds(0)), [this, send] {
    send(download_notices_.flush(DownloadNotices::Clock::now()));
  });
}

// document_gone runs while the label is still in windows_, gone after it has left, so a gone hook
// finds no window under that label. The quit check needs the erase before it.
void App::on_destroyed(const std::string& label) {
  if (hooks_.document_gone) hooks_.document_gone(label);
  windows_.erase(label);
  if (hooks_.gone) hooks_.gone(label);
  // The last window gone ends the program normally.
  if (windows_.empty() && backend_) backend_->quit(0);
}

Result<void> App::check_may_create(const WindowEntry& entry) {
  if (entry.parent && !windows_.contains(*entry.parent))
    return fail("window not found: {}", *entry.parent);
  if (windows_.contains(entry.label))
    return fail("a window labelled {} already exists", entry.label);
  // Engine present? Without it, the user is told and creation fails.
  if (!backend_) {
    platform::show_error_dialog(engine_missing_dialog());
    return fail(kEngineMissingError);
  }
  return {};
}

platform::WindowEvents App::window_events(const WindowEntry& entry,
                                          const std::optional<platform::Monitor>& monitor) {
  const std::string label = entry.label;
  platform::WindowEvents events;
  if (hooks_.window_events) events = hooks_.window_events(label);
  events.close_requested = [this, label] {
    return !(hooks_.close_requested && hooks_.close_requested(label));
  };
  events.destroyed = [this, label, destroyed = events.destroyed] {
    // A window undone while it was being made was never announced: its end tells no one, and
    // it is not the last window whose end ends the program.
    if (!windows_.contains(label)) return;
    if (destroyed) destroyed();
    on_destroyed(label);
  };
  if (centred_on_monitor(entry) && monitor)
    events.moved = recentre_once_framed(entry, *monitor, std::move(events.moved));
  return events;
}

std::function<void(int, int)> App::recentre_once_framed(const WindowEntry& entry,
                                                        const platform::Monitor& monitor,
                                                        std::function<void(int, int)> moved) {
  // The window was centred without its frame, which the window manager adds once it has
  // mapped the window: the first move that knows the frame centres the window once more.
  auto recentred = std::make_shared<bool>(false);
  return [this, entry, monitor, recentred, moved = std::move(moved)](int x, int y) {
    if (moved) moved(x, y);
    if (*recentred) return;
    auto id = window_id(entry.label);
    if (!id) return;
    auto frame = backend_->frame_extents(*id);
    if (frame.left == 0 && frame.top == 0 && frame.right == 0 && frame.bottom == 0) return;
    *recentred = true;
    auto placement = center_window(center_request(entry, monitor, frame));
    if (std::lround(placement.x) != x / monitor.scale_factor ||
        std::lround(placement.y) != y / monitor.scale_factor)
      backend_->move_window(*id, placement.x, placement.y);
  };
}

void App::add_page_parts(platform::WebViewSpec& view, const WindowEntry& entry) {
  view.user_scripts = hooks_.first_scripts;
  view.user_scripts.emplace_back(bridge::kMessageChannelScript);
  if (hooks_.page_scripts)
    for (auto& script : hooks_.page_scripts(entry)) view.user_scripts.push_back(std::move(script));
  if (hooks_.schemes) view.schemes = hooks_.schemes(entry);
}

platform::WebViewEvents App::webview_events(const std::string& label) {
  platform::WebViewEvents events;
  events.message = [this, label](std::string frame_url, std::string text,
                                 std::function<void(std::string)> reply) {
    if (!hooks_.message) return;
    // Queued like eval(), so answers and other scripts keep the order they were issued in.
    auto any_thread = [this, reply = std::move(reply)](std::string script) {
      post([reply, script = std::move(script)]() mutable { reply(std::move(script)); });
    };
    hooks_.message(label, std::move(frame_url), std::move(text), std::move(any_thread));
  };
  // Every navigation is allowed, to any origin, in the same web view: services are asked in
  // list order and none of ours refuses.
  events.navigation = [](const std::string&) { return true; };
  events.drag = [this, label](const platform::DragEvent& event) {
    if (hooks_.drag) hooks_.drag(label, event);
  };
  auto document_gone = [this, label] {
    if (hooks_.document_gone) hooks_.document_gone(label);
  };
  events.load = [this, label, document_gone](platform::LoadEvent event, const std::string& url) {
    if (event == platform::LoadEvent::Committed) {
      if (auto it = windows_.find(label); it != windows_.end()) it->second.document_url = url;
      document_gone();
    } else if (hooks_.load) {
      hooks_.load(label, event == platform::LoadEvent::Finished);
    }
  };
  events.web_process_terminated = [this, label, document_gone] {
    document_gone();
    on_web_process_terminated(label);
  };
  events.download = [this](const platform::DownloadOutcome& outcome) { on_download(outcome); };
  if (hooks_.direct_channel) {
    events.direct_channel = [this, label](int socket) { hooks_.direct_channel(label, socket); };
  }
  return events;
}

void App::undo_window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  const platform::WindowId id = it->second.id;
  // Free before the backend destroys it, so that the destroy is not taken for a window's end.
  windows_.erase(it);
  backend_->destroy_window(id);
}

Result<void> App::create_window(const WindowEntry& entry) {
  if (auto may = check_may_create(entry); !may) return may;
  auto args = browser_args(entry);
  if (!args) return std::move(args).error();
  const EngineOptions engine = engine_options(*args);
  // Before any window exists: a profile that cannot be used leaves nothing on screen.
  auto data_dir = prepare_profile(entry, context_.config.identifier);
  if (!data_dir) return std::move(data_dir).error();

  platform::WindowSpec spec =
      window_spec(entry, context_.config.identifier, context_.default_window_icon);
  const auto monitor =
      centred_on_monitor(entry) ? backend_->primary_monitor() : std::optional<platform::Monitor>();
  spec.position = placement(entry, monitor);
  auto id = backend_->create_window(spec, window_events(entry, monitor));
  if (!id) return std::move(id).error();
  windows_[entry.label] = Window{entry, *id, {}, {}};

  platform::WebViewSpec view = webview_spec(entry, engine, std::move(*data_dir), user_locale_tag());
  view.sandbox = sandboxed_;
  add_page_parts(view, entry);
  if (auto made = backend_->create_webview(*id, std::move(view), webview_events(entry.label));
      !made) {
    undo_window(entry.label);
    return made;
  }
  if (hooks_.created) hooks_.created(entry.label);
  return {};
}

}  // namespace zunelo::app
