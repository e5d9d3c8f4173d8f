/*
 * Turns constant lists of command names into the permission manifests, on the first call of
 * permission_manifests(), and hands out the same vector from then on. build_manifest() takes one
 * row of kManifests and gives each command its two permissions, adds the scope-only permissions
 * with the same key, then writes the default set. Permission keys and default-set members are
 * spelled by the same helper, which is what makes them match. References are copied as plain
 * strings and not looked up here.
 */
#include "bridge/acl/manifests.hpp"

#include <boost/json/object.hpp>
#include <iterator>
#include <span>

#include "bridge/names.hpp"

namespace zunelo::bridge {
namespace detail {
namespace {

using Names = std::span<const std::string_view>;

// One manifest as compiled data. Every command yields an allow/deny pair; the default set
// is the allow permissions of `default_commands`, in that order, followed by `default_refs`.
struct ManifestSource {
  // Compared with ScopedPermissionSource::key to attach scope-only permissions, so both must be
  // spelled alike.
  std::string_view key;
  Names commands;
  // Each name should also be in `commands`: only that list creates permissions, so a name found
  // here alone would put an identifier in the default set that points at nothing.
  Names default_commands;
  // Copied unchanged, without an "allow-" prefix or "_" replacement, so these must already be full
  // identifiers or set names.
  Names default_refs;
};

// A permission that names no command and carries only a scope.
struct ScopedPermissionSource {
  std::string_view key;
  std::string_view identifier;
  // The member name each allowed value is stored under: "url" with "tel:*" gives {"url": "tel:*"}.
  std::string_view scope_member;
  Names scope_allow;
};

// Shared by the command list and the default set of core:app, so the two cannot drift apart.
constexpr std::string_view kShellVersion{names::kShellVersionCommand};

// One paragraph per manifest. Commands are in name order; default sets keep their own order.
// clang-format off

// core: no commands of its own; its default set is the default sets of the core groups.
constexpr std::string_view kCoreDefaultRefs[] = {
    "core:path:default", "core:event:default", "core:window:default",    "core:webview:default",
    "core:app:default",  "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default",
};

// core:app
constexpr std::string_view kAppCommands[] = {
    "app_hide",                     "app_show",            "bundle_type", "default_window_icon",
    "fetch_data_store_identifiers", "identifier",          "name",        "remove_data_store",
    "set_app_theme",                "set_dock_visibility", kShellVersion, "version",
};
// Only these five of the twelve commands are on by default. The others, such as app_hide and
// remove_data_store, still get permissions, but a capability has to name them.
constexpr std::string_view kAppDefault[] = {
    "version", "name", kShellVersion, "identifier", "bundle_type",
};

// core:event
constexpr std::string_view kEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// Every command of the group, in another order. The order survives into the default set, whereas
// the permissions themselves sit in a map sorted by identifier.
constexpr std::string_view kEventDefault[] = {"listen", "unlisten", "emit", "emit_to"};

// core:image
constexpr std::string_view kImageCommands[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kImageDefault[] = {"new", "from_bytes", "from_path", "rgba", "size"};

// core:menu
constexpr std::string_view kMenuCommands[] = {
    "append",             "create_default",                "get",
    "insert",             "is_checked",                    "is_enabled",
    "items",              "new",                           "popup",
    "prepend",            "remove",                        "remove_at",
    "set_accelerator",    "set_as_app_menu",               "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
    "set_enabled",        "set_icon",                      "set_text",
    "text",
};
// Holds all 22 commands of the group. A command added above stays out of the default set until it
// is added here too.
constexpr std::string_view kMenuDefault[] = {
    "new",                        "append",          "prepend",
    "insert",                     "remove",          "remove_at",
    "items",                      "get",             "popup",
    "create_default",             "set_as_app_menu", "set_as_window_menu",
    "text",                       "set_text",        "is_enabled",
    "set_enabled",                "set_accelerator", "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp", "is_checked",      "set_checked",
    "set_icon",
};

// core:path
constexpr std::string_view kPathCommands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory",
};
constexpr std::string_view kPathDefault[] = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute",
};

// core:resources: its one command is also its default set.
constexpr std::string_view kResourcesCommands[] = {"close"};

// core:tray
constexpr std::string_view kTrayCommands[] = {
    "get_by_id",            "new",         "remove_by_id",                "set_icon",
    "set_icon_as_template", "set_menu",    "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title",            "set_tooltip", "set_visible",
};
// All eleven commands of the group are on by default.
constexpr std::string_view kTrayDefault[] = {
    "new",               "get_by_id",            "remove_by_id",                "set_icon",
    "set_menu",          "set_tooltip",          "set_title",                   "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click",
};

// core:webview
constexpr std::string_view kWebviewCommands[] = {
    "clear_all_browsing_data", "create_webview",           "create_webview_window",
    "get_all_webviews",        "internal_toggle_devtools", "print",
    "reparent",                "set_webview_auto_resize",  "set_webview_background_color",
    "set_webview_focus",       "set_webview_position",     "set_webview_size",
    "set_webview_zoom",        "webview_close",            "webview_hide",
    "webview_position",        "webview_show",             "webview_size",
};
// Four of the eighteen commands. Creating, closing, moving and resizing web views, and clearing
// browsing data, are left to explicit grants.
constexpr std::string_view kWebviewDefault[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
};

// core:window
constexpr std::string_view kWindowCommands[] = {
    "available_monitors",     "center",                        "close",
    "create",                 "current_monitor",               "cursor_position",
    "destroy",                "get_all_windows",               "hide",
    "inner_position",         "inner_size",                    "internal_toggle_maximize",
    "is_always_on_top",       "is_closable",                   "is_decorated",
    "is_enabled",             "is_focused",                    "is_fullscreen",
    "is_maximizable",         "is_maximized",                  "is_minimizable",
    "is_minimized",           "is_resizable",                  "is_visible",
    "maximize",               "minimize",                      "monitor_from_point",
    "outer_position",         "outer_size",                    "primary_monitor",
    "request_user_attention", "scale_factor",                  "set_always_on_bottom",
    "set_always_on_top",      "set_background_color",          "set_badge_count",
    "set_badge_label",        "set_closable",                  "set_content_protected",
    "set_cursor_grab",        "set_cursor_icon",               "set_cursor_position",
    "set_cursor_visible",     "set_decorations",               "set_effects",
    "set_enabled",            "set_focus",                     "set_focusable",
    "set_fullscreen",         "set_icon",                      "set_ignore_cursor_events",
    "set_max_size",           "set_maximizable",               "set_min_size",
    "set_minimizable",        "set_overlay_icon",              "set_position",
    "set_progress_bar",       "set_resizable",                 "set_shadow",
    "set_simple_fullscreen",  "set_size",                      "set_size_constraints",
    "set_skip_taskbar",       "set_theme",                     "set_title",
    "set_title_bar_style",    "set_visible_on_all_workspaces", "show",
    "start_dragging",         "start_resize_dragging",         "theme",
    "title",                  "toggle_maximize",               "unmaximize",
    "unminimize",
};
// Mostly queries, plus internal_toggle_maximize. Commands such as close, set_title and
// start_dragging are left out, so a page that needs one must be granted it by name, as in
// "core:window:allow-set-title".
constexpr std::string_view kWindowDefault[] = {
    "get_all_windows",    "scale_factor",             "inner_position",  "outer_position",
    "inner_size",         "outer_size",               "is_fullscreen",   "is_minimized",
    "is_maximized",       "is_focused",               "is_decorated",    "is_resizable",
    "is_maximizable",     "is_minimizable",           "is_closable",     "is_visible",
    "is_enabled",         "title",                    "current_monitor", "primary_monitor",
    "monitor_from_point", "available_monitors",       "cursor_position", "theme",
    "is_always_on_top",   "internal_toggle_maximize",
};

// notification
constexpr std::string_view kNotificationCommands[] = {
    "batch",                 "cancel",                "check_permissions", "close",
    "create_channel",        "delete_channel",        "get_active",        "get_pending",
    "is_permission_granted", "list_channels",         "next_event",        "notify",
    "permission_state",      "register_action_types", "register_listener", "remove_active",
    "request_permission",    "show",
};
// Covers all eighteen commands of the group, so the default set alone opens the whole of it.
constexpr std::string_view kNotificationDefault[] = {
    "is_permission_granted", "request_permission", "notify",         "register_action_types",
    "register_listener",     "cancel",             "get_pending",    "remove_active",
    "get_active",            "check_permissions",  "show",           "batch",
    "list_channels",         "delete_channel",     "create_channel", "permission_state",
    "next_event",            "close",
};

// opener: the default set adds allow-default-urls, which names no command and carries only a
// scope, the URLs allowed to the group.
constexpr std::string_view kOpenerCommands[] = {"open_path", "open_url", "reveal_item_in_dir"};
// open_path is left out: its permission exists as "allow-open-path", but the default set does not
// grant it.
constexpr std::string_view kOpenerDefault[] = {"open_url", "reveal_item_in_dir"};
// Must equal the identifier in kScopedPermissions letter for letter, or the default set would
// refer to a permission that was never built.
constexpr std::string_view kOpenerDefaultRefs[] = {"allow-default-urls"};
// Each pattern becomes a scope object of its own, so these four give four entries in the
// permission's allow list.
constexpr std::string_view kOpenerDefaultUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Row order is the order of the returned vector. An empty list is valid: "core" names no commands
// and so gets no permissions, only a default set made of references.
constexpr ManifestSource kManifests[] = {
    // key             commands               default set            default refs
    {"core",           {},                    {},                    kCoreDefaultRefs},
    {"core:app",       kAppCommands,          kAppDefault,           {}},
    {"core:event",     kEventCommands,        kEventDefault,         {}},
    {"core:image",     kImageCommands,        kImageDefault,         {}},
    {"core:menu",      kMenuCommands,         kMenuDefault,          {}},
    {"core:path",      kPathCommands,         kPathDefault,          {}},
    {"core:resources", kResourcesCommands,    kResourcesCommands,    {}},
    {"core:tray",      kTrayCommands,         kTrayDefault,          {}},
    {"core:webview",   kWebviewCommands,      kWebviewDefault,       {}},
    {"core:window",    kWindowCommands,       kWindowDefault,        {}},
    {"notification",   kNotificationCommands, kNotificationDefault,  {}},
    {"opener",         kOpenerCommands,       kOpenerDefault,        kOpenerDefaultRefs},
};

// A row here only creates the permission. To be on by default it must also be named in the default
// refs of the manifest with the same key.
constexpr ScopedPermissionSource kScopedPermissions[] = {
    // key     identifier            scope member  allowed values
    {"opener", "allow-default-urls", "url",        kOpenerDefaultUrls},
};

// clang-format on

std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  // "deny-" with "open_url" gives "deny-open-url". Names that differ only in "_" against "-" would
  // end up with one identifier.
  for (char c : command) id.push_back(c == '_' ? '-' : c);
  return id;
}

// Leaves `sets` empty, as the source rows describe no set besides the default one.
PermissionManifest build_manifest(const ManifestSource& source) {
  PermissionManifest manifest;
  manifest.key = std::string(source.key);
  for (std::string_view command : source.commands) {
    Permission allow;
    // The permission holds the command's own spelling, underscores included; only the identifier
    // it is stored under has hyphens.
    allow.allow.emplace_back(command);
    Permission deny;
    deny.deny.emplace_back(command);
    // emplace keeps an existing entry, so if two commands produced the same identifier the first
    // would stay and the second would be dropped silently.
    manifest.permissions.emplace(allow_permission_id(command), std::move(allow));
    manifest.permissions.emplace(deny_permission_id(command), std::move(deny));
  }
  // For "opener" this adds one permission to the six its three commands produced. Its allow and
  // deny command lists stay empty, so it carries scope data without opening a command.
  for (const auto& scoped : kScopedPermissions) {
    if (scoped.key != source.key) continue;
    Permission permission;
    for (std::string_view value : scoped.scope_allow) {
      permission.scope.allow.emplace_back(boost::json::object{{scoped.scope_member, value}});
    }
    manifest.permissions.emplace(scoped.identifier, std::move(permission));
  }
  // For "opener" the two loops give "allow-open-url", "allow-reveal-item-in-dir" and then
  // "allow-default-urls".
  for (std::string_view command : source.default_commands) {
    manifest.default_set.permissions.push_back(allow_permission_id(command));
  }
  for (std::string_view ref : source.default_refs) {
    manifest.default_set.permissions.emplace_back(ref);
  }
  return manifest;
}

}  // namespace
}  // namespace detail

// Takes the bare command name. Build identifiers through this function rather than by hand, so
// that they equal the keys build_manifest() stores.
std::string allow_permission_id(std::string_view command) {
  return detail::permission_id("allow-", command);
}

std::string deny_permission_id(std::string_view command) {
  return detail::permission_id("deny-", command);
}

const std::vector<PermissionManifest>& permission_manifests() {
  // A local static is initialised once even when several threads make the first call together, and
  // the returned reference stays valid until the program's statics are destroyed.
  static const std::vector<PermissionManifest> manifests = [] {
    std::vector<PermissionManifest> out;
    out.reserve(std::size(detail::kManifests));
    for (const auto& source : detail::kManifests) out.push_back(detail::build_manifest(source));
    return out;
  }();
  return manifests;
}

}  // namespace zunelo::bridge
