// The colour scheme pages are asked for (prefers-color-scheme). WebKitGTK follows the GTK
// setting gtk-application-prefer-dark-theme, live. GTK 3 itself hears only the desktop's theme
// name, not the dark style of current desktops, which the freedesktop settings portal
// publishes as org.freedesktop.appearance color-scheme. So the setting is kept at: the
// window's own theme when it names one; otherwise the portal's scheme when it states one, else
// a dark GTK theme or the dark preference GTK read from its settings at start. It follows the
// desktop as either changes.

#include <gio/gio.h>

#include <optional>

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// GtkSettings is one per screen, so the scheme is the process's.
struct Scheme {
  bool watching = false;
  bool prefer_dark_at_start = false;  // what GTK read before we wrote the setting
  std::optional<bool> window;         // the window's own theme
  std::optional<bool> portal;         // the desktop's colour scheme, when it states one
};

Scheme& scheme() {
  static Scheme instance;
  return instance;
}

bool theme_name_is_dark(GtkSettings* settings) {
  const GCharPtr name = string_property(settings, "gtk-theme-name");
  const GCharPtr lower(name ? g_ascii_strdown(name.get(), -1) : nullptr);
  return lower && g_str_has_suffix(lower.get(), "-dark");
}

void apply() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  const Scheme& s = scheme();
  const bool dark =
      s.window.value_or(s.portal.value_or(s.prefer_dark_at_start || theme_name_is_dark(settings)));
  gboolean current = FALSE;
  g_object_get(settings, kPreferDark, &current, nullptr);
  if (bool(current) != dark) g_object_set(settings, kPreferDark, dark, nullptr);
}

// color-scheme: 0 no preference, 1 prefer dark, 2 prefer light. The portal's Read wraps the
// value in one variant more than its SettingChanged does.
void take_portal_value(GVariant* value) {
  GVariantPtr inner(g_variant_ref(value));
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT))
    inner.reset(g_variant_get_variant(inner.get()));
  if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) {
    const guint32 preference = g_variant_get_uint32(inner.get());
    scheme().portal = preference == 1   ? std::optional(true)
                      : preference == 2 ? std::optional(false)
                                        : std::nullopt;
    apply();
  }
}

void on_portal_read(GObject* bus, GAsyncResult* result, gpointer) {
  const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
  if (!reply) return;  // no portal: the GTK settings decide
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  const GVariantPtr owned(value);
  take_portal_value(value);
}

void on_portal_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer) {
  const gchar* space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  g_variant_get(parameters, "(&s&sv)", &space, &key, &value);
  const GVariantPtr owned(value);
  if (g_strcmp0(space, kAppearance) == 0 && g_strcmp0(key, "color-scheme") == 0)
    take_portal_value(value);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  // Kept for the life of the process: the subscription lives as long as the connection.
  GDBusConnection* bus = g_bus_get_finish(result, nullptr);
  if (!bus) return;
  g_dbus_connection_signal_subscribe(bus, kPortal, kSettings, "SettingChanged", kPortalPath,
                                     kAppearance, G_DBUS_SIGNAL_FLAGS_NONE, on_portal_changed,
                                     nullptr, nullptr);
  g_dbus_connection_call(bus, kPortal, kPortalPath, kSettings, "Read",
                         g_variant_new("(ss)", kAppearance, "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_portal_read, nullptr);
}

void on_theme_name(GtkSettings*, GParamSpec*, Scheme*) {
  apply();
}

}  // namespace

bool theme_is_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  gboolean prefer_dark = FALSE;
  g_object_get(settings, kPreferDark, &prefer_dark, nullptr);
  // The engine shows pages dark on either, whatever the desktop states.
  return prefer_dark || theme_name_is_dark(settings);
}

void follow_color_scheme(WebViewRecord& record) {
  Scheme& s = scheme();
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  if (!s.watching) {
    s.watching = true;
    gboolean prefer_dark = FALSE;
    g_object_get(settings, kPreferDark, &prefer_dark, nullptr);
    s.prefer_dark_at_start = prefer_dark;
    connect(settings, "notify::gtk-theme-name", on_theme_name, &s);
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
  }
  s.window = record.spec.dark;
  apply();
}

}  // namespace zunelo::platform::gtk
