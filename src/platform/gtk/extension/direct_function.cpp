// Each function belongs to one document: a function kept from an earlier document of its frame
// (a parent can read a child frame's fresh window) sends nothing, and its promise never
// settles. Documents are numbered across the process, so that the host can tell any two apart.
//
// The calling document's origin goes with each call, read once per document where the page
// cannot redefine it: the host credits the call as it credits the same call on the endpoint,
// whose Origin header the engine writes.

#include "platform/gtk/extension/direct_function.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/call_limit.hpp"
#include "platform/gtk/extension/direct_channel.hpp"
#include "platform/gtk/extension/document_origin.hpp"
#include "platform/gtk/extension/made_function.hpp"
#include "platform/gtk/glib_owner.hpp"

namespace zunelo::platform::gtk {
namespace {

constexpr const char* kDocumentKey = "zunelo-direct-document";
constexpr const char* kFunctionName = "__zuneloDirect";

// The engine turns a string into UTF-8 only up to its first unpaired surrogate. A body is made
// well formed, as a fetch body is (an unpaired surrogate becomes U+FFFD); a command or a head
// that is not well formed is not sent here, so that the endpoint path refuses it as it does.
// The maker of the document's function (made_function.hpp).
constexpr const char* kWrapperSource =
    "(function (native) {"
    "  const call = Function.prototype.call;"
    "  const isWellFormed = call.bind(String.prototype.isWellFormed);"
    "  const toWellFormed = call.bind(String.prototype.toWellFormed);"
    "  return function __zuneloDirect(command, head, body) {"
    "    if (typeof command !== 'string' || typeof head !== 'string' ||"
    "        !isWellFormed(command) || !isWellFormed(head))"
    "      return native();"
    "    return native(command, head, typeof body === 'string' ? toWellFormed(body) : body);"
    "  };"
    "})";

struct Document {
  std::uint64_t number = 0;
  WebKitFrame* frame = nullptr;  // not owned: the frame holds this record while it shows it
  std::shared_ptr<DirectChannel> channel;
  std::optional<std::string> origin;  // read at the document's first call
  bool current = true;
  bool called = false;
};
using DocumentRef = std::shared_ptr<Document>;

// The frame shows another document, or is gone.
void document_left(gpointer data) {
  const std::unique_ptr<DocumentRef> held(static_cast<DocumentRef*>(data));
  Document& document = **held;
  document.current = false;
  document.frame = nullptr;
  if (document.called) document.channel->forget(document.number);
}

[[maybe_unused]] void capture(JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* promise = static_cast<CallPromise*>(data);
  promise->resolve = take_ref(resolve);
  promise->reject = take_ref(reject);
}

std::string_view view(const GBytesPtr& bytes) {
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return {data, size};
}

GBytesPtr string_bytes(JSCValue* value) {
  return jsc_value_is_string(value) ? GBytesPtr(jsc_value_to_string_as_bytes(value)) : nullptr;
}

// A string as its UTF-8 bytes, a Uint8Array as its bytes (one copy: the page may change them
// once it has the control back); nothing for anything else, or bytes too many to send.
GBytesPtr body_bytes(JSCValue* value) {
  if (jsc_value_is_string(value)) return string_bytes(value);
  if (!jsc_value_is_typed_array(value) ||
      jsc_value_typed_array_get_type(value) != JSC_TYPED_ARRAY_UINT8)
    return nullptr;
  gsize length = 0;
  const void* data = jsc_value_typed_array_get_data(value, &length);
  if (length > kMaxCallBody) return nullptr;
  return GBytesPtr(g_bytes_new(data, length));
}

JSCValue* direct_call(GPtrArray* args, gpointer data) {
  // The engine's function callbacks are untyped: the document comes back as a gpointer.
  Document& document = **static_cast<DocumentRef*>(data);
  CallPromise promise;
#if JSC_CHECK_VERSION(2, 48, 0)
  JSCValue* result = jsc_value_new_promise(jsc_context_get_current(), capture, &promise);
#else
  JSCValue* result = nullptr;  // never reached: define_direct_function() defines nothing
#endif
  if (!document.current) return result;
  auto* const* arg = reinterpret_cast<JSCValue* const*>(args->pdata);
  GBytesPtr command = args->len == 3 ? string_bytes(arg[0]) : nullptr;
  GBytesPtr head = args->len == 3 ? string_bytes(arg[1]) : nullptr;
  GBytesPtr body = args->len == 3 ? body_bytes(arg[2]) : nullptr;
  if (!command || !head || !body) {
    promise.by_endpoint();
    return result;
  }
  if (!document.origin) document.origin = document_origin(document.frame).value_or("null");
  document.called = true;
  document.channel->call(document.number, view(command), *document.origin, view(head),
                         std::move(body), std::move(promise));
  return result;
}

}  // namespace

void define_direct_function(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
#if !JSC_CHECK_VERSION(2, 48, 0)
  // The engine makes promises for native functions since 2.48: with an older one there is no
  // direct function, no channel is asked for, and pages call by the endpoint.
  return;
#endif
  static std::uint64_t last_document = 0;
  auto document = std::make_shared<Document>();
  document->number = ++last_document;
  document->frame = frame;
  document->channel = DirectChannel::of(page);
  if (webkit_frame_is_main_frame(frame)) document->channel->set_main_frame(frame);
  // Replaces the frame's record of its previous document, which is thereby left.
  g_object_set_data_full(G_OBJECT(frame), kDocumentKey, new DocumentRef(document), document_left);

  const GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  // The engine's function callbacks are untyped: it calls direct_call(args, document).
  const GObjectPtr<JSCValue> native(jsc_value_new_function_variadic(
      context.get(), kFunctionName, G_CALLBACK(direct_call), new DocumentRef(std::move(document)),
      delete_as<DocumentRef>, JSC_TYPE_VALUE));
  const GObjectPtr<JSCValue> function(made_function(context.get(), kWrapperSource, native.get()));
  if (!function) return;
  const GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
  jsc_value_object_define_property_data(
      global.get(), kFunctionName,
      static_cast<JSCValuePropertyFlags>(JSC_VALUE_PROPERTY_CONFIGURABLE |
                                         JSC_VALUE_PROPERTY_WRITABLE),
      function.get());
}

}  // namespace zunelo::platform::gtk
