// Desktop notifications through org.freedesktop.Notifications on the session bus. GDBus is
// safe to use from worker threads, so toast jobs call Notify and CloseNotification directly (on
// the runtime's serial thread: the calls block up to their timeout when the server is slow).
// What the server reports back, clicks and closes, comes as its signals, heard on the loop
// thread, beside the watch of its name: a server that goes away takes its notifications along.

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/gtk/backend.hpp"
#include "platform/notify_request.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 5000;
// The action a server runs when the notification itself is clicked.
constexpr const char* kDefaultAction = "default";

struct Capabilities {
  bool body_markup = false;
  bool actions = false;
};

// What GetCapabilities said, asked until the server first answers. The capabilities of one
// server do not change while it runs: one question, not one per toast. A server that takes the
// name over is asked again; `server` changes with the owner, so that an answer from the last
// one that comes late is not kept for the next.
struct CapabilityCache {
  std::mutex mutex;
  std::optional<Capabilities> answer;
  std::uint64_t server = 0;
};

CapabilityCache& capability_cache() {
  static CapabilityCache cache;
  return cache;
}

std::optional<Capabilities> ask_capabilities(GDBusConnection* bus) {
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr));
  if (!reply) return std::nullopt;
  Capabilities capabilities;
  GVariantIter* iter = nullptr;
  const char* capability = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  const GVariantIterPtr owned(iter);
  while (g_variant_iter_next(iter, "&s", &capability)) {
    if (g_strcmp0(capability, "body-markup") == 0) capabilities.body_markup = true;
    if (g_strcmp0(capability, "actions") == 0) capabilities.actions = true;
  }
  return capabilities;
}

Capabilities server_capabilities(GDBusConnection* bus) {
  CapabilityCache& cache = capability_cache();
  std::uint64_t server = 0;
  {
    std::lock_guard lock(cache.mutex);
    if (cache.answer) return *cache.answer;
    server = cache.server;
  }
  const auto answer = ask_capabilities(bus);
  if (!answer) return {};
  std::lock_guard lock(cache.mutex);
  if (cache.server == server) cache.answer = answer;
  return *answer;
}

void forget_capabilities() {
  CapabilityCache& cache = capability_cache();
  std::lock_guard lock(cache.mutex);
  cache.answer.reset();
  ++cache.server;
}

// GDBus fixes the signatures of signal and name handlers: the watch they were subscribed with
// comes untyped.
NotificationWatch& watch_of(gpointer data) {
  return *static_cast<NotificationWatch*>(data);
}

void on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  NotificationWatch& watch = watch_of(data);
  if (g_strcmp0(action, kDefaultAction) == 0 && watch.signals.activated)
    watch.signals.activated(id);
}

void on_notification_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* parameters, gpointer data) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  guint32 id = 0, reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  NotificationWatch& watch = watch_of(data);
  if (watch.signals.closed) watch.signals.closed(id);
}

// The server that showed our notifications is gone (or another took the name over at once):
// they went with it.
void lose_server(NotificationWatch& watch) {
  if (watch.owner.empty()) return;
  watch.owner.clear();
  if (watch.signals.server_gone) watch.signals.server_gone();
}

void on_name_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  NotificationWatch& watch = watch_of(data);
  if (watch.owner == owner) return;
  lose_server(watch);
  forget_capabilities();
  watch.owner = owner;
}

void on_name_vanished(GDBusConnection*, const gchar*, gpointer data) {
  NotificationWatch& watch = watch_of(data);
  forget_capabilities();
  lose_server(watch);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  GErrorPtr error;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, out(error)));
  // Cancelled: the watch is gone already.
  if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  NotificationWatch& watch = watch_of(data);
  if (!bus) return;  // no session bus: nothing is ever shown either
  watch.bus = std::move(bus);
  // The sender is the well-known name: the bus passes on only what its owner emits.
  watch.activated = g_dbus_connection_signal_subscribe(
      watch.bus.get(), kService, kService, "ActionInvoked", kPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_action_invoked, &watch, nullptr);
  watch.closed = g_dbus_connection_signal_subscribe(
      watch.bus.get(), kService, kService, "NotificationClosed", kPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_notification_closed, &watch, nullptr);
  watch.name =
      g_bus_watch_name_on_connection(watch.bus.get(), kService, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_name_appeared, on_name_vanished, &watch, nullptr);
}

}  // namespace

NotificationWatch::~NotificationWatch() {
  if (cancel) g_cancellable_cancel(cancel.get());
  if (!bus) return;
  if (activated) g_dbus_connection_signal_unsubscribe(bus.get(), activated);
  if (closed) g_dbus_connection_signal_unsubscribe(bus.get(), closed);
  if (name) g_bus_unwatch_name(name);
}

void start_notification_watch(NotificationWatch& watch) {
  // Asked without waiting: the loop thread must not wait on the bus.
  watch.cancel.reset(g_cancellable_new());
  g_bus_get(G_BUS_TYPE_SESSION, watch.cancel.get(), on_bus, &watch);
}

Result<std::uint32_t> send_notification(const NotifyRequest& request) {
  GErrorPtr error;
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
  if (!bus) return Error{error ? error->message : "no session bus"};
  const Capabilities capabilities = server_capabilities(bus.get());
  std::string body = request.body;
  if (capabilities.body_markup)
    body = GCharPtr(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()))).get();
  // A server without actions has nothing to click: it is sent none.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  if (request.activatable && capabilities.actions) {
    g_variant_builder_add(&actions, "s", kDefaultAction);
    g_variant_builder_add(&actions, "s", request.app_name.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(request.desktop_entry.c_str()));
  if (request.sound == NotifyRequest::Sound::Silent)
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  if (request.sound == NotifyRequest::Sound::Named)
    g_variant_builder_add(&hints, "{sv}", "sound-name",
                          g_variant_new_string(request.sound_name.c_str()));
  // 0 never expires; -1 leaves the time to the server.
  const gint32 expire_timeout = request.persistent ? 0 : -1;
  GVariant* params = g_variant_new("(susssasa{sv}i)", request.app_name.c_str(), request.replaces_id,
                                   request.app_icon.c_str(), request.summary.c_str(), body.c_str(),
                                   &actions, &hints, expire_timeout);
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kService, kPath, kService, "Notify", params, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, out(error)));
  if (!reply) return Error{error ? error->message : "Notify failed"};
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  return std::uint32_t{id};
}

void close_notification_on_server(std::uint32_t id) {
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return;
  // A notification the server no longer has is an error we have no use for.
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kService, kPath, kService, "CloseNotification", g_variant_new("(u)", id), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr));
}

}  // namespace zunelo::platform::gtk
