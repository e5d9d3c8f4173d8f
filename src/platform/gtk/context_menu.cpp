// The engine's own context menu, less the items that would do nothing here: the shell opens no
// other window (a page's new-window requests are refused), so "Open Link in New Window" and its
// kind for images, frames, video and audio go, and so does the inspector (developer tools stay
// off). The rest is the engine's and works: copy and paste, spelling suggestions, opening a
// link in the window, downloading the linked file.

#include "platform/gtk/backend.hpp"

namespace zunelo::platform::gtk {
namespace {

bool refused(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return true;
    default:
      return false;
  }
}

// The refused items go, then the separators that leaves at either end or side by side.
void prune(WebKitContextMenu* menu) {
  const GListPtr items(g_list_copy(webkit_context_menu_get_items(menu)));
  for (GList* at = items.get(); at; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    if (WebKitContextMenu* submenu = webkit_context_menu_item_get_submenu(item)) prune(submenu);
    if (refused(webkit_context_menu_item_get_stock_action(item)))
      webkit_context_menu_remove(menu, item);
  }

  const GListPtr left(g_list_copy(webkit_context_menu_get_items(menu)));
  bool after_separator = true;  // the top counts as one
  for (GList* at = left.get(); at; at = at->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(at->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && after_separator)
      webkit_context_menu_remove(menu, item);
    else
      after_separator = separator;
  }
  if (WebKitContextMenuItem* last = webkit_context_menu_last(menu);
      last && webkit_context_menu_item_is_separator(last))
    webkit_context_menu_remove(menu, last);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         WebViewRecord*) {
  prune(menu);
  // An empty menu is not shown at all.
  return webkit_context_menu_get_n_items(menu) == 0;
}

}  // namespace

void connect_context_menu(WebViewRecord& record) {
  connect(record.view, "context-menu", on_context_menu, &record);
}

}  // namespace zunelo::platform::gtk
