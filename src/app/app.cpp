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
#include "base/runtime.hpp"
#include "bridge/page/page_scripts.hpp"

namespace zunelo::app {
namespace {

CenterRequest center_request(const WindowEntry& entry, const platform::Monitor& monitor,
                             platform::FrameExtents frame) {
  CenterRequest request;
  request.width = entry.width;
  request.height = entry.height;
  request.limits = {entry.min_width, entry.min_height, entry.max_width, entry.max_height};
  request.scale_factor = monitor.scale_factor;
  request.frame = entry.decorations ? frame : platform::FrameExtents{};
  request.monitor_area = monitor.area;
  if (monitor.work_area.width > 0 && monitor.work_area.height > 0)
    request.work_area = monitor.work_area;
  return request;
}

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

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

const WindowEntry* App::window_entry(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second.entry;
}

std::string App::document_url(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? std::string() : it->second.document_url;
}

void App::destroy_window(std::string_view label) {
  if (auto id = window_id(label); id && backend_) backend_->destroy_window(*id);
}

void App::close_all() {
  if (!backend_) return;
  if (windows_.empty()) {
    backend_->quit(0);
    return;
  }
  // The last one destroyed ends the loop.
  for (const auto& label : window_labels()) destroy_window(label);
}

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
  const CrashVerdict verdict = after_crash(it->second.crashes, std::chrono::steady_clock::now());
  if (verdict.give_up) {
    backend_->show_problem_page(it->second.id, platform::LoadProblem::Unresponsive, url);
  } else if (verdict.delay.count() == 0) {
    backend_->load_url(it->second.id, url);
  } else {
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
    spawn_serial([backend = backend_, requests = std::move(requests)] {
      for (const auto& request : requests) (void)backend->notify(request);
    });
  };
  auto step = download_notices_.add(outcome, DownloadNotices::Clock::now());
  send(std::move(step.now));
  if (!step.flush_at) return;
  const auto delay =
      std::chrono::ceil<std::chrono::milliseconds>(*step.flush_at - DownloadNotices::Clock::now());
  backend_->post_after(std::max(delay, std::chrono::milliseconds(0)), [this, send] {
    send(download_notices_.flush(DownloadNotices::Clock::now()));
  });
}

void App::on_destroyed(const std::string& label) {
  if (hooks_.document_gone) hooks_.document_gone(label);
  windows_.erase(label);
  if (hooks_.gone) hooks_.gone(label);
  // The last window gone ends the program normally.
  if (windows_.empty() && backend_) backend_->quit(0);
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
  if (entry.parent && !windows_.contains(*entry.parent))
    return fail("window not found: {}", *entry.parent);
  if (windows_.contains(entry.label))
    return fail("a window labelled {} already exists", entry.label);

  // Engine present? Without it, the user is told and creation fails.
  if (!backend_) {
    platform::show_error_dialog(engine_missing_dialog());
    return fail(kEngineMissingError);
  }

  auto args = browser_args(entry);
  if (!args) return std::move(args).error();
  const EngineOptions engine = engine_options(*args);
  // Before any window exists: a profile that cannot be used leaves nothing on screen.
  auto data_dir = prepare_profile(entry, context_.config.identifier);
  if (!data_dir) return std::move(data_dir).error();

  platform::WindowSpec spec;
  spec.label = entry.label;
  spec.title = entry.title;
  spec.width = entry.width;
  spec.height = entry.height;
  spec.min_width = entry.min_width;
  spec.min_height = entry.min_height;
  spec.max_width = entry.max_width;
  spec.max_height = entry.max_height;
  spec.resizable = entry.resizable;
  spec.maximizable = entry.maximizable;
  spec.minimizable = entry.minimizable;
  spec.closable = entry.closable;
  spec.decorations = entry.decorations;
  spec.visible = entry.visible;
  spec.focus = entry.focus;
  spec.fullscreen = entry.fullscreen;
  spec.maximized = entry.maximized;
  spec.always_on_top = entry.always_on_top;
  spec.skip_taskbar = entry.skip_taskbar;
  spec.window_class = entry.window_classname.value_or(context_.config.identifier);
  const Icon& icon = context_.default_window_icon;
  spec.icon_rgba = icon.rgba;
  spec.icon_width = icon.width;
  spec.icon_height = icon.height;

  std::optional<platform::Monitor> monitor;
  if (entry.x && entry.y) {
    spec.position = std::pair{*entry.x, *entry.y};
  } else if (entry.center && (monitor = backend_->primary_monitor())) {
    // The frame is unknown until the window manager has framed the window: place it without
    // one now, and once more when the first move reports the real frame.
    auto placement = center_window(center_request(entry, *monitor, {}));
    spec.position = std::pair{placement.x, placement.y};
  }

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
  if (spec.position && entry.center && monitor) {
    auto recentred = std::make_shared<bool>(false);
    auto moved = events.moved;
    events.moved = [this, label, entry, monitor = *monitor, recentred, moved](int x, int y) {
      if (moved) moved(x, y);
      if (*recentred) return;
      auto id = window_id(label);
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

  auto created = backend_->create_window(spec, std::move(events));
  if (!created) return std::move(created).error();
  windows_[label] = Window{entry, *created, {}, {}};

  platform::WebViewSpec view;
  view.label = label;
  view.url = window_start_url(entry, bridge::UrlStyle::CustomScheme);
  view.data_dir = std::move(*data_dir);
  view.user_scripts = hooks_.first_scripts;
  view.user_scripts.emplace_back(bridge::kMessageChannelScript);
  if (hooks_.page_scripts)
    for (auto& script : hooks_.page_scripts(entry)) view.user_scripts.push_back(std::move(script));
  if (hooks_.schemes) view.schemes = hooks_.schemes(entry);
  view.language = user_locale_tag();
  view.spelling_languages = spelling_languages(view.language);
  view.proxy_url = engine.proxy_uri;
  view.autoplay_without_gesture = engine.autoplay_without_gesture;
  view.user_agent = entry.user_agent;
  view.javascript = !entry.javascript_disabled;
  view.zoom_hotkeys = entry.zoom_hotkeys_enabled;
  view.incognito = entry.incognito;
  view.drag_drop = entry.drag_drop_enabled;
  view.focus = entry.focus;
  if (entry.theme) view.dark = *entry.theme == Theme::Dark;

  platform::WebViewEvents view_events;
  view_events.message = [this, label](std::string frame_url, std::string text,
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
  view_events.navigation = [](const std::string&) { return true; };
  view_events.drag = [this, label](const platform::DragEvent& event) {
    if (hooks_.drag) hooks_.drag(label, event);
  };
  auto document_gone = [this, label] {
    if (hooks_.document_gone) hooks_.document_gone(label);
  };
  view_events.load = [this, label, document_gone](platform::LoadEvent event,
                                                  const std::string& url) {
    if (event == platform::LoadEvent::Committed) {
      if (auto it = windows_.find(label); it != windows_.end()) it->second.document_url = url;
      document_gone();
    } else if (hooks_.load) {
      hooks_.load(label, event == platform::LoadEvent::Finished);
    }
  };
  view_events.web_process_terminated = [this, label, document_gone] {
    document_gone();
    on_web_process_terminated(label);
  };
  view_events.download = [this](const platform::DownloadOutcome& outcome) { on_download(outcome); };
  if (auto made = backend_->create_webview(*created, std::move(view), std::move(view_events));
      !made) {
    undo_window(label);
    return made;
  }
  if (hooks_.created) hooks_.created(label);
  return {};
}

}  // namespace zunelo::app
