#pragma once
// Functions the extension gives a document, made by a script of ours from the engine's
// built-ins before any script of the document runs: `maker` is the source of a function that
// takes our native function and returns the one the document gets.

#include <webkit2/webkit-web-extension.h>

#include "platform/gtk/glib_owner.hpp"

namespace zunelo::platform::gtk {

// What `maker` returns for `native`, evaluated in `context`; null unless it is a function.
GObjectPtr<JSCValue> made_function(JSCContext* context, const char* maker, JSCValue* native);

}  // namespace zunelo::platform::gtk
