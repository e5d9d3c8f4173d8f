// The engine's sandbox around the web processes (bubblewrap): a page that takes over its web
// process reaches no more of the machine than pages need. Bubblewrap needs namespaces that a
// kernel may refuse to ordinary users, and the engine ends the whole program when its first
// web process cannot start; where the sandbox cannot start, the views run without it.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

// Where the engine runs them from.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";
constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";

std::optional<long> sysctl_number(const char* path) {
  std::ifstream file(path);
  long value = 0;
  if (file >> value) return value;
  return std::nullopt;
}

bool sandbox_can_start() {
  struct stat bubblewrap {};
  if (stat(kBubblewrap, &bubblewrap) != 0 || access(kDbusProxy, X_OK) != 0) return false;
  if (geteuid() == 0 || (bubblewrap.st_mode & S_ISUID)) return true;
  // Debian's switch for user namespaces of unprivileged users, and the kernel's own limit.
  return sysctl_number("/proc/sys/kernel/unprivileged_userns_clone") != 0 &&
         sysctl_number("/proc/sys/user/max_user_namespaces") != 0;
}

}  // namespace

void enable_sandbox(WebKitWebContext* context) {
  static const bool can_start = sandbox_can_start();
  if (!can_start) return;
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  // The sandbox brings the compositor's socket from the runtime folder by its name; a socket
  // named by its full path it leaves out, and the web process would find no display.
  const char* display = g_getenv("WAYLAND_DISPLAY");
  if (display && g_path_is_absolute(display) && g_file_test(display, G_FILE_TEST_EXISTS))
    webkit_web_context_add_path_to_sandbox(context, display, FALSE);
}

}  // namespace zunelo::platform::gtk
