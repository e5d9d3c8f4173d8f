// Desktop notifications through org.freedesktop.Notifications on the session bus. GDBus is
// safe to use from worker threads, so toast jobs call this directly (on the runtime's serial
// thread: the calls block up to their timeout when the server is slow).

#include <gio/gio.h>

#include <mutex>
#include <optional>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kTimeoutMs = 5000;

// What GetCapabilities said about body markup, asked until the server first answers.
std::mutex markup_mutex;
std::optional<bool> markup_answer;

std::optional<bool> ask_body_markup(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return std::nullopt;
  }
  bool markup = false;
  GVariantIter* iter = nullptr;
  const char* capability = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &capability))
    if (g_strcmp0(capability, "body-markup") == 0) markup = true;
  g_variant_iter_free(iter);
  g_variant_unref(reply);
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
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    Error failure{error ? error->message : "no session bus"};
    g_clear_error(&error);
    return failure;
  }
  std::string body = request.body;
  if (server_has_body_markup(bus)) {
    gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
    body = escaped;
    g_free(escaped);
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
  GVariant* params =
      g_variant_new("(susssasa{sv}i)", request.app_name.c_str(), 0u, request.app_icon.c_str(),
                    request.summary.c_str(), body.c_str(), nullptr, &hints, -1);
  GVariant* reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "Notify", params,
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                                kTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    Error failure{error ? error->message : "Notify failed"};
    g_clear_error(&error);
    return failure;
  }
  g_variant_unref(reply);
  return {};
}

}  // namespace zunelo::platform::gtk
