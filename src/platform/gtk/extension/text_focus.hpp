#pragma once
// Spell checking waits for the first text field a page focuses: the engine's dictionaries
// cost the UI process megabytes and milliseconds at start, which a page that is only read and
// clicked never needs. Each frame's document tells its web view, once per page, when a field
// the engine spell-checks gets the focus; the view then turns spell checking on.

#include <webkit2/webkit-web-extension.h>

namespace zunelo::platform::gtk {

// Watches the frame's new document (in its default script world) for that focus, unless the
// page has told its view already.
void watch_text_focus(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);

}  // namespace zunelo::platform::gtk
