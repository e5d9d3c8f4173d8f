#pragma once
// window.__zuneloDirect(command, head, body) in every frame's default script world: a call to
// the host over the page's direct channel, answered by the promise it returns. The page
// transport takes it as it starts and deletes the global.

#include <webkit2/webkit-web-extension.h>

namespace zunelo::platform::gtk {

// The frame shows a new document: it gets a function of its own, and the document it showed
// before is forgotten.
void define_direct_function(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);

}  // namespace zunelo::platform::gtk
