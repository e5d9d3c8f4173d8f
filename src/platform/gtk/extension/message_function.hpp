#pragma once
// The page message channel's function, window.chrome.webview.postMessage, in every frame's
// default script world, and the host's answers to its messages.

#include <webkit2/webkit-web-extension.h>

namespace zunelo::platform::gtk {

// The host's answers to the page's messages come as user messages of the page.
void receive_message_answers(WebKitWebPage* page);

// The frame shows a new document: it gets a function of its own.
void define_message_function(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame);

}  // namespace zunelo::platform::gtk
