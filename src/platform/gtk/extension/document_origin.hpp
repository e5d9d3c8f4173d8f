#pragma once
// The origin of the document a frame shows, as the document itself serialises it
// (window.origin): "null" for an opaque origin, such as a frame's sandboxed without
// allow-same-origin by its attribute or its CSP. It is read in a script world of our own: the
// page can redefine window.origin in its world, never in ours.

#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>

namespace zunelo::platform::gtk {

// Nothing when it cannot be told (the frame has no document, or no script context).
std::optional<std::string> document_origin(WebKitFrame* frame);

}  // namespace zunelo::platform::gtk
