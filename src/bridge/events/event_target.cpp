/*
 * Converts event targets to and from JSON and decides whether two of them match. One table of kind
 * names serves both directions, and labelled() settles for decoding, encoding and matching alike
 * whether the label counts.
 */
#include "bridge/events/event_target.hpp"

#include <array>
#include <boost/json.hpp>

#include "base/json_decode.hpp"
#include "bridge/call/refusals.hpp"

namespace zunelo::bridge {
namespace {

using Kind = EventTarget::Kind;

// A new kind needs an entry here, a larger array size and a place in kVariants; without the entry
// it is refused on decoding and encoded without a kind.
constexpr std::array<std::pair<Kind, std::string_view>, 6> kKinds = {{
    {Kind::Any, "Any"},
    {Kind::AnyLabel, "AnyLabel"},
    {Kind::App, "App"},
    {Kind::Window, "Window"},
    {Kind::Webview, "Webview"},
    {Kind::WebviewWindow, "WebviewWindow"},
}};

bool labelled(Kind kind) {
  return kind != Kind::Any && kind != Kind::App;
}

constexpr std::string_view kVariants =
    "one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`";

}  // namespace

Result<EventTarget> event_target_from_json(const boost::json::value& value) {
  const auto* object = value.if_object();
  if (!object) return fail(refusal::expected_type("an event target object"));
  const auto* kind_value = object->if_contains("kind");
  if (!kind_value) return missing_field("kind");
  const auto* kind_text = kind_value->if_string();
  if (!kind_text) return fail(refusal::member_type("kind", kVariants));
  EventTarget target;
  bool known = false;
  for (const auto& [kind, name] : kKinds) {
    // The comparison is exact, so "window" in lower case is an unknown variant.
    if (*kind_text == name) target.kind = kind, known = true;
  }
  if (!known) return fail(refusal::unknown_variant(std::string_view(*kind_text), kVariants));
  // A label sent with Any or App is ignored and target.label stays empty.
  if (labelled(target.kind)) {
    const auto* label = object->if_contains("label");
    if (!label) return missing_field("label");
    const auto* text = label->if_string();
    if (!text) return fail(refusal::member_type("label", "a string"));
    target.label = std::string(*text);
  }
  return target;
}

boost::json::value to_json(const EventTarget& target) {
  boost::json::object object;
  for (const auto& [kind, name] : kKinds)
    if (kind == target.kind) object["kind"] = name;
  if (labelled(target.kind)) object["label"] = target.label;
  return object;
}

bool targets_match(const EventTarget& a, const EventTarget& b) {
  if (a.kind == Kind::Any && b.kind == Kind::Any) return true;
  if (a.kind == Kind::App && b.kind == Kind::App) return true;
  if (!labelled(a.kind) || !labelled(b.kind) || a.label != b.label) return false;
  // AnyLabel stands for each labelled kind: AnyLabel "main" matches Window "main", but Window
  // "main" does not match WebviewWindow "main".
  return a.kind == Kind::AnyLabel || b.kind == Kind::AnyLabel || a.kind == b.kind;
}

}  // namespace zunelo::bridge
