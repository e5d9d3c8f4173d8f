// The browser keys WebKitGTK leaves to the application: reload, reload bypassing the cache,
// back and forward, stop, find and print. The page gets every key first: a key press the web
// view does not handle (no default action, no preventDefault) is dispatched to the window
// again, and only then does the window's after-handler see it. Alt+Left and Alt+Right never
// come back that way, so a script of ours watches them in the page (history_keys.js). Zoom and
// developer-tools keys are not bound, so they stay off.

#include <string>

#include "embedded/gtk_pages.hpp"
#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kKeysWorld = "zunelo-keys";

enum class Action { None, Reload, ReloadBypassingCache, Stop, Find, FindNext, FindPrevious, Print };

Action action_for(guint keyval, GdkModifierType state) {
  const guint mods = state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(keyval);
  constexpr guint none = 0, ctrl = GDK_CONTROL_MASK, shift = GDK_SHIFT_MASK;
  struct Binding {
    guint key, mods;
    Action action;
  };
  static constexpr Binding kBindings[] = {
      {GDK_KEY_F5, none, Action::Reload},
      {GDK_KEY_r, ctrl, Action::Reload},
      {GDK_KEY_F5, shift, Action::ReloadBypassingCache},
      {GDK_KEY_r, ctrl | shift, Action::ReloadBypassingCache},
      {GDK_KEY_Escape, none, Action::Stop},
      {GDK_KEY_f, ctrl, Action::Find},
      {GDK_KEY_F3, none, Action::FindNext},
      {GDK_KEY_g, ctrl, Action::FindNext},
      {GDK_KEY_F3, shift, Action::FindPrevious},
      {GDK_KEY_g, ctrl | shift, Action::FindPrevious},
      {GDK_KEY_p, ctrl, Action::Print},
  };
  for (const auto& binding : kBindings)
    if (binding.key == key && binding.mods == mods) return binding.action;
  return Action::None;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, WebViewRecord* record) {
  if (!record->view) return FALSE;
  WebKitWebView* view = record->view;
  switch (action_for(event->keyval, static_cast<GdkModifierType>(event->state))) {
    case Action::None:
      return FALSE;
    case Action::Reload:
      reload_page(*record, false);
      break;
    case Action::ReloadBypassingCache:
      reload_page(*record, true);
      break;
    case Action::Stop:
      // An open find bar closes first, as its own Esc would.
      if (!close_find_bar(*record)) webkit_web_view_stop_loading(view);
      break;
    case Action::Find:
      open_find_bar(*record);
      break;
    case Action::FindNext:
      find_again(*record, false);
      break;
    case Action::FindPrevious:
      find_again(*record, true);
      break;
    case Action::Print:
      print_page(*record);
      break;
  }
  return TRUE;
}

void on_back(WebKitUserContentManager*, WebKitJavascriptResult*, WebViewRecord* record) {
  auto* view = record->view;
  if (view && webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
}

void on_forward(WebKitUserContentManager*, WebKitJavascriptResult*, WebViewRecord* record) {
  auto* view = record->view;
  if (view && webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
}

}  // namespace

void connect_shortcuts(WebViewRecord& record, GtkWindow* window) {
  connect_after(window, "key-press-event", on_key, &record);

  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(record.view);
  const std::string source(pages::history_keys_js);
  const GOwned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new_for_world(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kKeysWorld, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
  for (const char* name : {"zuneloBack", "zuneloForward"})
    webkit_user_content_manager_register_script_message_handler_in_world(content, name, kKeysWorld);
  connect(content, "script-message-received::zuneloBack", on_back, &record);
  connect(content, "script-message-received::zuneloForward", on_forward, &record);
}

}  // namespace zunelo::platform::gtk
