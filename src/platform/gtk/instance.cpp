// One copy of the program per session: the application id as a unique name on the session bus
// (GtkApplication). The loop stays ours; the application only claims the name and hears a
// later start's request to come forward.

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {

void GtkBackend::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (self->activated_ && !self->ending_) self->activated_();
}

InstanceRole GtkBackend::claim_instance(const std::string& app_id,
                                        std::function<void()> activated) {
  // The application's start-up needs the display.
  if (!display_ok_ || application_ || !g_application_id_is_valid(app_id.c_str()))
    return InstanceRole::NoBus;
  activated_ = std::move(activated);
  application_ = gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application_, "activate", G_CALLBACK(on_activate), this);
  GApplication* application = G_APPLICATION(application_);
  GError* error = nullptr;
  if (!g_application_register(application, nullptr, &error)) {
    g_error_free(error);
    return InstanceRole::NoBus;
  }
  // Without a session bus the application registers as if alone.
  if (!g_application_get_dbus_connection(application)) return InstanceRole::NoBus;
  return g_application_get_is_remote(application) ? InstanceRole::Secondary : InstanceRole::Primary;
}

bool GtkBackend::activate_running_instance() {
  if (!application_) return false;
  GApplication* application = G_APPLICATION(application_);
  GDBusConnection* bus = g_application_get_dbus_connection(application);
  if (!bus || !g_application_get_is_remote(application)) return false;
  // Sent without waiting for an answer: written out before this process ends.
  g_application_activate(application);
  return g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

}  // namespace zunelo::platform::gtk
