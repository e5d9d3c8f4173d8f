#include "platform/gtk/extension/text_focus.hpp"

#include "platform/gtk/extension/made_function.hpp"
#include "platform/gtk/glib_owner.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kRequestName = "zunelo-spelling";
constexpr const char* kToldKey = "zunelo-spelling-told";

// The fields the engine checks as the user types: text areas, text and search inputs, and
// editable content. The maker of the listener (made_function.hpp); a page that changes the
// built-ins it reads afterwards can at most turn spell checking on early.
constexpr const char* kListenerSource =
    "(function (tell) {"
    "  return function (event) {"
    "    const t = event.target;"
    "    if (!t) return;"
    "    const input = t.tagName === 'INPUT' && (t.type === 'text' || t.type === 'search');"
    "    if (input || t.tagName === 'TEXTAREA' || t.isContentEditable === true) tell();"
    "  };"
    "})";

bool told(WebKitWebPage* page) {
  return g_object_get_data(G_OBJECT(page), kToldKey) != nullptr;
}

// The page may be gone by the time a document it showed gets a focus.
void tell_view(GWeakRef* weak) {
  const GObjectPtr<WebKitWebPage> page(WEBKIT_WEB_PAGE(g_weak_ref_get(weak)));
  if (!page || told(page.get())) return;
  g_object_set_data(G_OBJECT(page.get()), kToldKey, GINT_TO_POINTER(1));
  webkit_web_page_send_message_to_view(page.get(), webkit_user_message_new(kRequestName, nullptr),
                                       nullptr, nullptr, nullptr);
}

void free_weak(gpointer data) {
  auto* weak = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(weak);
  delete weak;
}

}  // namespace

void watch_text_focus(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  if (told(page)) return;
  const GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  auto* weak = new GWeakRef;
  g_weak_ref_init(weak, page);
  // The engine's function callbacks are untyped: it calls tell_view(weak).
  const GObjectPtr<JSCValue> tell(jsc_value_new_function(
      context.get(), nullptr, G_CALLBACK(tell_view), weak, free_weak, G_TYPE_NONE, 0, G_TYPE_NONE));
  const GObjectPtr<JSCValue> listener(made_function(context.get(), kListenerSource, tell.get()));
  const GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  if (listener) {
    // Captured: the page's own focus handlers run after it, and cannot stop it.
    const GObjectPtr<JSCValue> added(jsc_value_object_invoke_method(
        global.get(), "addEventListener", G_TYPE_STRING, "focusin", JSC_TYPE_VALUE, listener.get(),
        G_TYPE_BOOLEAN, TRUE, G_TYPE_NONE));
  }
  jsc_context_clear_exception(context.get());
}

}  // namespace zunelo::platform::gtk
