// The end of a run. The engine's processes write the cookies and site storage they hold when
// their connection to us closes; they are waited for, so that what a page stored just before
// the end is there at the next start. The profile stays locked until this process ends, and
// by then none of the engine's processes is left: a next start never shares the profile with
// them. The network process holds the profile's files; a web process holds none and reaches
// them only through it, so web processes left once it has ended (a page busy in a script does
// not notice the end) are ended at once, and a start waiting for the profile waits no longer.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

namespace fs = std::filesystem;

// Enough for the engine to write its storage; a process stuck beyond it is ended, so that it
// does not keep the program from ending, nor write into the profile after it.
constexpr gint64 kEngineWait = 5 * G_USEC_PER_SEC;
// For the processes ended to be gone.
constexpr gint64 kKilledWait = 2 * G_USEC_PER_SEC;
constexpr guint kPollMs = 20;

struct EngineProcess {
  pid_t pid;
  bool web;  // a web process, which holds no file of the profile
};

// Children of ours that are engine processes and have not ended yet.
std::vector<EngineProcess> engine_processes() {
  std::vector<EngineProcess> found;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream children(task.path() / "children");
    long pid = 0;
    while (children >> pid) {
      std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
      std::string stat;
      std::getline(stat_file, stat);
      // "pid (comm) state ...": the name may hold blanks and parentheses of its own.
      const auto open = stat.find('(');
      const auto close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
        continue;
      const std::string name = stat.substr(open + 1, close - open - 1);
      const char state = stat[close + 2];
      // The kernel keeps 15 bytes of the name: "WebKitWebProces".
      if (name.starts_with("WebKit") && state != 'Z' && state != 'X')
        found.push_back({static_cast<pid_t>(pid), name.starts_with("WebKitWebProc")});
    }
  }
  return found;
}

struct EngineWait {
  gint64 deadline;
  bool killed = false;
};

gboolean check_engine(EngineWait* wait) {
  const auto running = engine_processes();
  const bool only_web = std::all_of(running.begin(), running.end(),
                                    [](const EngineProcess& process) { return process.web; });
  if (!running.empty() && !only_web && g_get_monotonic_time() < wait->deadline)
    return G_SOURCE_CONTINUE;
  if (!running.empty() && !wait->killed) {
    for (const auto& process : running) kill(process.pid, SIGKILL);
    wait->killed = true;
    wait->deadline = g_get_monotonic_time() + kKilledWait;
    return G_SOURCE_CONTINUE;
  }
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

void GtkBackend::shut_down_engine() {
  // Later starts are told from now on that this copy is ending; the next one to take the
  // profile finds the application id free.
  give_up_instance();
  // The application heard the end already; what goes now goes without telling it.
  for (auto& [id, record] : windows_) {
    record->events = {};
    if (record->webview) record->webview->events = {};
  }
  for (auto& [id, record] : windows_) destroy_window(id);
  // With its web views gone, our reference is the context's last: it closes its connections
  // to the engine's processes, which then write what they hold and end.
  for (auto& [id, record] : windows_)
    if (record->webview) record->webview->context.reset();
  // The loop has to turn for the engine to let its processes go.
  EngineWait wait{g_get_monotonic_time() + kEngineWait};
  add_timeout(kPollMs, check_engine, &wait);
  gtk_main();
}

}  // namespace zunelo::platform::gtk
