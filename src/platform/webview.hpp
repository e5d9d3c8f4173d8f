#pragma once
// The web view of a window: how it is asked for, and what it reports (messages from pages,
// navigations, loads, drags, downloads, a dead web process).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/scheme.hpp"

namespace zunelo::platform {

enum class DragKind { Enter, Over, Drop, Leave };
struct DragEvent {
  DragKind kind = DragKind::Enter;
  std::vector<std::string> paths;  // raw bytes of each path, as the system gave them
  double x = 0, y = 0;
};

struct WebViewSpec {
  std::string label;
  std::string url;
  std::string data_dir;
  std::vector<std::string> user_scripts;  // run at document start, all frames, in order
  std::vector<CustomScheme> schemes;
  std::string language;                  // BCP 47, may be empty
  std::optional<std::string> proxy_url;  // "http://host:port" or "socks5://host:port"
  bool autoplay_without_gesture = true;
  std::optional<std::string> user_agent;
  bool javascript = true;
  bool zoom_hotkeys = false;
  bool incognito = false;
  bool drag_drop = true;
  bool focus = true;
  // Web processes run in the engine's sandbox, where it can start. Off in the product: it
  // costs about a tenth more start-up time.
  bool sandbox = false;
  // Colour scheme pages are asked for: dark or light as the window's theme says, or, when
  // unset, the desktop's, following it as it changes.
  std::optional<bool> dark;
  // BCP 47 tags of the languages text fields are spell-checked in; a language the engine has
  // no dictionary for is left out. Empty: no spell checking.
  std::vector<std::string> spelling_languages;
};

// Why the window shows our own page instead of the one it was asked to load.
enum class LoadProblem {
  Unreachable,   // no connection: name resolution, refused or dropped connection, timeout
  Untrusted,     // the site's certificate is not trusted; never bypassed
  Unresponsive,  // the page's process crashed again and again
};

// A download the page started, once it is over.
struct DownloadOutcome {
  bool finished = false;  // false: it failed
  std::string file_name;  // as saved (or as it would have been saved)
  std::string folder;     // where it was saved
};

// Stages of a main-frame load. Committed: the new document has replaced the old one (the
// engine reports nothing for same-document navigations).
enum class LoadEvent { Started, Committed, Finished };

struct WebViewEvents {
  // (URL of the posting frame as the engine knows it, message text)
  // `reply` runs a script in the document that posted the message, in the order of calls, and
  // does nothing once that document is gone; an empty script runs nothing and only lets the
  // engine side forget the message. Main thread only.
  std::function<void(std::string frame_url, std::string message,
                     std::function<void(std::string script)> reply)>
      message;
  // Top-level navigation about to start: return false to cancel.
  std::function<bool(const std::string& url)> navigation;
  std::function<void(bool focused)> focus_changed;
  std::function<void(const DragEvent&)> drag;
  std::function<void(LoadEvent event, const std::string& url)> load;
  std::function<void()> web_process_terminated;
  // A web process showing this view asks for a direct channel (each web process that shows
  // the view asks once, a new one after a crash or a process swap). The backend makes a socket
  // pair, hands one end here, on the main thread, whose owner it becomes, and sends the other
  // to the web process. Unset, the web process is told no and its pages use the other paths.
  std::function<void(int socket)> direct_channel;
  std::function<void(const DownloadOutcome&)> download;
};

}  // namespace zunelo::platform
