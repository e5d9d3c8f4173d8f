#include "platform/gtk/extension/document_origin.hpp"

#include "platform/gtk/glib_owner.hpp"

namespace zunelo::platform::gtk {
namespace {

// Ours alone: page scripts never run here, so its globals are the engine's own.
WebKitScriptWorld* isolated_world() {
  static WebKitScriptWorld* const world = webkit_script_world_new();
  return world;
}

}  // namespace

std::optional<std::string> document_origin(WebKitFrame* frame) {
  const GObjectPtr<JSCContext> context(
      webkit_frame_get_js_context_for_script_world(frame, isolated_world()));
  if (!context) return std::nullopt;
  const GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  const GObjectPtr<JSCValue> origin(jsc_value_object_get_property(global.get(), "origin"));
  if (!jsc_value_is_string(origin.get())) return std::nullopt;
  const GCharPtr text(jsc_value_to_string(origin.get()));
  return std::string(text.get());
}

}  // namespace zunelo::platform::gtk
