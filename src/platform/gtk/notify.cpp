// Desktop notifications through org.freedesktop.Notifications on the session bus. GDBus is
// safe to use from worker threads, so toast jobs call this directly (on the runtime's serial
// thread: the calls block up to their timeout when the server is slow).

#include <gio/gio.h>

#include <mutex>
#include <optional>

#include "platform/gtk/backend.hpp"
#include "platform/notify_request.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 5000;

// What GetCapabilities said about body markup, asked until the server first answers.
std::mutex markup_mutex;
std::optional<bool> markup_answer;

std::optional<bool> ask_body_markup(GDBusConnection* bus) {
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, nullptr));
  if (!reply) return std::nullopt;
  bool markup = false;
  GVariantIter* iter = nullptr;
  const char* capability = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  const GVariantIterPtr owned(iter);
  while (g_variant_iter_next(iter, "&s", &capability))
    if (g_strcmp0(capability, "body-markup") == 0) markup = true;
  return markup;
}

// The server's capabilities do not change while it runs: one question, not one per toast.
bool server_has_body_markup(GDBusConnection* bus) {
  {
    std::lock_guard lock(markup_mutex);
    if (markup_answer) return *markup_answer;
  }
  const auto answer = ask_body_markup(bus);
  if (!answer) return false;
  std::lock_guard lock(markup_mutex);
  markup_answer = answer;
  return *answer;
}

}  // namespace

Result<void> send_notification(const NotifyRequest& request) {
  GErrorPtr error;
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
  if (!bus) return Error{error ? error->message : "no session bus"};
  std::string body = request.body;
  if (server_has_body_markup(bus.get()))
    body = GCharPtr(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()))).get();
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(request.desktop_entry.c_str()));
  if (request.sound == NotifyRequest::Sound::Silent)
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  if (request.sound == NotifyRequest::Sound::Named)
    g_variant_builder_add(&hints, "{sv}", "sound-name",
                          g_variant_new_string(request.sound_name.c_str()));
  GVariant* params =
      g_variant_new("(susssasa{sv}i)", request.app_name.c_str(), 0u, request.app_icon.c_str(),
                    request.summary.c_str(), body.c_str(), nullptr, &hints, -1);
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), kService, kPath, kService, "Notify", params, G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, out(error)));
  if (!reply) return Error{error ? error->message : "Notify failed"};
  return {};
}

}  // namespace zunelo::platform::gtk
