// One copy of the program per profile and session: the application id as a unique name on the
// session bus (GtkApplication), and beside it an object through which a later start on the
// same profile asks this copy to show its window and hears whether it did. The answer comes
// from the loop thread, the thread that also ends the copy when its last window goes, so a
// start is never told of a window that is already gone; once the copy ends it declines, and it
// gives the id up before its profile.

#include "platform/instance.hpp"

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kInterface = "com.varten.Zunelo.Instance";
constexpr const char* kIntrospection =
    "<node><interface name='com.varten.Zunelo.Instance'>"
    "<method name='Show'><arg type='s' name='profile' direction='in'/>"
    "<arg type='b' name='shown' direction='out'/></method>"
    "</interface></node>";
// A copy that takes longer than this to answer counts as not answering.
constexpr int kAskTimeoutMs = 3000;

// "/com/varten/app/instance" for "com.varten.app": the application's own object path (as
// GApplication derives it) and our object under it.
std::string instance_path(const std::string& app_id) {
  std::string path = "/";
  for (char c : app_id) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path + "/instance";
}

GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, kInterface) : nullptr;
}

}  // namespace

void GtkBackend::on_activate(GApplication*, GtkBackend* self) {
  if (self->activated_ && !self->ending_) self->activated_();
}

void GtkBackend::on_instance_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                  const gchar* method, GVariant* parameters,
                                  GDBusMethodInvocation* invocation, gpointer data) {
  // GDBus fixes a method handler's signature: the backend it was registered with comes untyped.
  auto* self = static_cast<GtkBackend*>(data);
  if (g_strcmp0(method, "Show") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
    return;
  }
  const gchar* profile = nullptr;
  g_variant_get(parameters, "(&s)", &profile);
  const bool shown = !self->ending_ && self->profile_ == profile;
  if (shown && self->activated_) self->activated_();
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", shown));
}

void GtkBackend::claim_instance(const std::string& app_id, const std::string& profile,
                                std::function<void()> show) {
  // The application's start-up needs the display.
  if (!display_ok_ || application_ || !g_application_id_is_valid(app_id.c_str())) return;
  app_id_ = app_id;
  profile_ = profile;
  activated_ = std::move(show);
  // Without a session bus there is no one to answer.
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus_) return;
  // Exported before the name is ours, so that a start that finds the name finds the object.
  static const GDBusInterfaceVTable vtable = {on_instance_call, nullptr, nullptr, {}};
  if (GDBusInterfaceInfo* info = interface_info()) {
    instance_object_ = g_dbus_connection_register_object(bus_.get(), instance_path(app_id).c_str(),
                                                         info, &vtable, this, nullptr, nullptr);
  }
  application_.reset(gtk_application_new(app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  connect(application_.get(), "activate", on_activate, this);
  GApplication* application = G_APPLICATION(application_.get());
  // Another copy on a profile of its own may hold the id: this one then runs unasked.
  if (!g_application_register(application, nullptr, nullptr) ||
      g_application_get_is_remote(application))
    give_up_instance();
}

void GtkBackend::give_up_instance() {
  if (!bus_) return;
  if (instance_object_) g_dbus_connection_unregister_object(bus_.get(), instance_object_);
  instance_object_ = 0;
  GApplication* application = application_ ? G_APPLICATION(application_.get()) : nullptr;
  if (application && g_application_get_is_registered(application) &&
      !g_application_get_is_remote(application)) {
    // Answered once the bus has let the name go: the next start that takes the profile can
    // claim it. A call to the name still on its way meanwhile is answered with Declined.
    GVariantPtr released(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", app_id_.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kAskTimeoutMs, nullptr, nullptr));
  }
  bus_.reset();
}

InstanceAnswer GtkBackend::ask_running_instance(const std::string& app_id,
                                                const std::string& profile) {
  if (!g_application_id_is_valid(app_id.c_str())) return InstanceAnswer::Unreachable;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return InstanceAnswer::Unreachable;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), app_id.c_str(), instance_path(app_id).c_str(), kInterface, "Show",
      g_variant_new("(s)", profile.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kAskTimeoutMs, nullptr, nullptr));
  if (!reply) return InstanceAnswer::Unreachable;
  gboolean shown = FALSE;
  g_variant_get(reply.get(), "(b)", &shown);
  return shown ? InstanceAnswer::Shown : InstanceAnswer::Declined;
}

}  // namespace zunelo::platform::gtk
