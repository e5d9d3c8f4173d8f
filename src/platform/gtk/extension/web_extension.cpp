// The web-process extension: in every frame's default script world, the page's two ways of
// reaching the host besides the call endpoint, each bound to the document it was made for: the
// message function, which tells the host which frame posted, and the direct channel of the
// page, a socket of our own; and a watch for the first text field focused, which turns the
// engine's spell checking on.

#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/connect.hpp"
#include "platform/gtk/extension/direct_channel.hpp"
#include "platform/gtk/extension/direct_function.hpp"
#include "platform/gtk/extension/message_function.hpp"
#include "platform/gtk/extension/text_focus.hpp"

using namespace zunelo::platform::gtk;

namespace {

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  receive_message_answers(page);
  // Asked for now, so that it is likely up before the first document calls.
  DirectChannel::of(page);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  define_message_function(world, page, frame);
  define_direct_function(world, page, frame);
  watch_text_focus(world, page, frame);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  connect(extension, "page-created", on_page_created);
  connect(webkit_script_world_get_default(), "window-object-cleared", on_window_object_cleared);
}
