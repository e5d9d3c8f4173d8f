// Web-process side of the page message channel. In every frame's default script world it
// defines window.chrome.webview.postMessage(text); each call is sent to the web view together
// with the URL of the frame that made it, which the page cannot forge: the host decides the
// origin of a fallback call from it.
//
// A document with an opaque origin (a frame sandboxed without allow-same-origin, by its
// attribute or by its CSP) keeps its URL, which may well be one of the app origin. Its messages
// go with the URL "null" instead, the origin the engine gives it, so that the host takes it for
// what it is: remote, as on the call endpoint, where the engine sends "Origin: null".
//
// A page can keep a reference to a frame's message function and call it after that frame has
// loaded another document (for example after sending a same-origin frame to the app origin).
// Each function therefore belongs to one document: every new window object in a frame bumps
// the frame's document number, and a function whose number is no longer current sends
// nothing, so it never speaks with the URL of a later document.
//
// The frame reports its next document's URL as soon as that navigation commits, but the old
// document still runs its pagehide and unload handlers after that. A function therefore also
// remembers the origin (scheme and authority) its document had when the function was made and
// sends nothing while the frame's URL shows another one: a remote document leaving for the
// app origin never speaks with the app origin's URL.
//
// The host answers a message in the document that posted it: each message carries an id, and
// the answer comes back as a user message with that id and a script, which runs in the
// posting frame's script world if that frame still shows the same document, and is dropped
// otherwise (a frame that is gone or has moved on must not receive another document's answer).
// Every message gets its answer, an empty one when the host dropped the message, so that none
// is kept waiting here for the life of its frame.

#include "platform/gtk/extension/message_function.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/gtk/connect.hpp"
#include "platform/gtk/extension/document_origin.hpp"
#include "platform/gtk/glib_owner.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kMessageName = "zunelo-post";
constexpr const char* kAnswerName = "zunelo-answer";
constexpr const char* kDocumentKey = "zunelo-document-number";

struct Poster {
  WebKitWebPage* page;  // not owned: outlives the frames it holds
  GObjectPtr<WebKitFrame> frame;
  guint document;      // the frame's document number when the function was made
  std::string origin;  // origin_of() the frame's URL when the function was made
};

// "scheme://authority" of a URL, or "scheme:" when it has no authority (about:, data:):
// two URLs with the same value get the same origin decision on the host side.
std::string origin_of(const gchar* uri) {
  const std::string_view text = uri ? uri : "";
  const auto authority = text.find("://");
  if (authority != std::string_view::npos) {
    const auto end = text.find_first_of("/?#", authority + 3);
    return std::string(text.substr(0, end));
  }
  return std::string(text.substr(0, text.find(':') + 1));
}

// Whether the frame's current document has an opaque origin; when it cannot be told, the
// document is taken for one.
bool opaque_origin(WebKitFrame* frame) {
  const auto origin = document_origin(frame);
  return !origin || *origin == "null";
}

guint document_number(WebKitFrame* frame) {
  return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(frame), kDocumentKey));
}

// Messages waiting for their answer, by message id (web process main thread only).
struct Waiting {
  GObjectPtr<WebKitFrame> frame;
  guint document;
};
std::unordered_map<guint64, Waiting>& waiting() {
  static auto* map = new std::unordered_map<guint64, Waiting>;
  return *map;
}

// A frame shows a new document: answers to the old one's messages would be dropped anyway.
void forget_waiting(WebKitFrame* frame) {
  std::erase_if(waiting(), [frame](const auto& item) { return item.second.frame.get() == frame; });
}

gboolean on_page_message(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kAnswerName) != 0) return FALSE;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ts)"))) return TRUE;
  guint64 id = 0;
  const char* script = nullptr;
  g_variant_get(params, "(t&s)", &id, &script);
  auto found = waiting().find(id);
  if (found == waiting().end()) return TRUE;
  const Waiting entry = std::move(found->second);
  waiting().erase(found);
  // An empty script answers a message the host dropped: there is nothing to run.
  if (script[0] != '\0' && document_number(entry.frame.get()) == entry.document) {
    const GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(
        entry.frame.get(), webkit_script_world_get_default()));
    if (context) {
      const GObjectPtr<JSCValue> result(jsc_context_evaluate(context.get(), script, -1));
    }
  }
  return TRUE;
}

void post_message(GPtrArray* args, gpointer data) {
  // The engine's function callbacks are untyped: the poster comes back as a gpointer.
  auto* poster = static_cast<Poster*>(data);
  // A function kept from an earlier document of this frame.
  if (document_number(poster->frame.get()) != poster->document) return;
  // The frame already shows a document of another origin: this one is unloading.
  const gchar* uri = webkit_frame_get_uri(poster->frame.get());
  if (origin_of(uri) != poster->origin) return;
  // Only strings travel; anything else is dropped, as the host would drop it.
  if (args->len < 1) return;
  auto* value = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  if (!jsc_value_is_string(value)) return;
  static guint64 next_id = 0;
  const guint64 id = ++next_id;
  waiting().emplace(id, Waiting{take_ref(poster->frame.get()), poster->document});
  const GCharPtr text(jsc_value_to_string(value));
  const char* sender = opaque_origin(poster->frame.get()) ? "null" : (uri ? uri : "");
  GVariant* body = g_variant_new("(sst)", sender, text.get(), id);
  webkit_web_page_send_message_to_view(poster->page, webkit_user_message_new(kMessageName, body),
                                       nullptr, nullptr, nullptr);
}

}  // namespace

void receive_message_answers(WebKitWebPage* page) {
  connect(page, "user-message-received", on_page_message);
}

void define_message_function(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
  const GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  const guint document = document_number(frame) + 1;
  g_object_set_data(G_OBJECT(frame), kDocumentKey, GUINT_TO_POINTER(document));
  forget_waiting(frame);
  auto* poster =
      new Poster{page, take_ref(frame), document, origin_of(webkit_frame_get_uri(frame))};
  // The engine's function callbacks are untyped: it calls post_message(args, poster).
  const GObjectPtr<JSCValue> function(
      jsc_value_new_function_variadic(context.get(), "postMessage", G_CALLBACK(post_message),
                                      poster, delete_as<Poster>, G_TYPE_NONE));

  const GObjectPtr<JSCValue> window(jsc_context_get_global_object(context.get()));
  GObjectPtr<JSCValue> chrome(jsc_value_object_get_property(window.get(), "chrome"));
  if (!jsc_value_is_object(chrome.get())) {
    chrome.reset(jsc_value_new_object(context.get(), nullptr, nullptr));
    jsc_value_object_set_property(window.get(), "chrome", chrome.get());
  }
  const GObjectPtr<JSCValue> webview(jsc_value_new_object(context.get(), nullptr, nullptr));
  jsc_value_object_define_property_data(webview.get(), "postMessage", JSC_VALUE_PROPERTY_ENUMERABLE,
                                        function.get());
  jsc_value_object_set_property(chrome.get(), "webview", webview.get());
}

}  // namespace zunelo::platform::gtk
