// Reading a window entry given as JSON (the window-creation commands of the stock groups).
// Absent keys, and null for optional ones, keep the defaults of WindowEntry; a value of the
// wrong kind is an error naming the key and what was expected.

#include "app/window_entry_json.hpp"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>
#include <cmath>
#include <limits>
#include <string_view>

namespace zunelo::app {
namespace detail {
namespace {

namespace json = boost::json;

// How an unexpected value reads in an error: `string "x"`, `integer `5``, `map`, ...
std::string describe(const json::value& v) {
  switch (v.kind()) {
    case json::kind::null:
      return "null";
    case json::kind::bool_:
      return fmt::format("boolean `{}`", v.get_bool());
    case json::kind::int64:
      return fmt::format("integer `{}`", v.get_int64());
    case json::kind::uint64:
      return fmt::format("integer `{}`", v.get_uint64());
    case json::kind::double_:
      return fmt::format("floating point `{}`", v.get_double());
    case json::kind::string:
      // Serialized, not inserted raw, so quotes and control characters arrive escaped and the
      // message stays on one line.
      return fmt::format("string {}", json::serialize(v));
    case json::kind::array:
      return "sequence";
    case json::kind::object:
      return "map";
  }
  return "value";
}

// For a value of the wrong JSON kind; invalid_value is for the right kind with unusable content. A
// 5 for "title" reads: invalid type: integer `5`, expected a string for key `title`.
Error invalid_type(const json::value& v, std::string_view expected, std::string_view key) {
  return fail("invalid type: {}, expected {} for key `{}`", describe(v), expected, key);
}

Error invalid_value(const json::value& v, std::string_view expected, std::string_view key) {
  return fail("invalid value: {}, expected {} for key `{}`", describe(v), expected, key);
}

// Nothing is converted: 0, 1 and "true" are errors.
Result<bool> read_bool(const json::value& v, std::string_view key) {
  if (!v.is_bool()) return invalid_type(v, "a boolean", key);
  return v.get_bool();
}

// JSON written as 800 is held as an integer and 800.0 as a double, so all three number kinds are
// accepted. Integers beyond 2^53 may be rounded by the cast.
Result<double> read_f64(const json::value& v, std::string_view key) {
  if (v.is_double()) return v.get_double();
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return invalid_type(v, "f64", key);
}

Result<std::string> read_string(const json::value& v, std::string_view key) {
  if (!v.is_string()) return invalid_type(v, "a string", key);
  return std::string(v.get_string());
}

// An unsigned integer no larger than `max`; `name` is how the type reads in errors ("u32").
Result<std::uint64_t> read_unsigned(const json::value& v, std::uint64_t max, std::string_view name,
                                    std::string_view key) {
  // The parser holds an integer as int64 when it fits and as uint64 above that, so an ordinary
  // value such as 5 arrives through the int64 branch below.
  if (v.is_uint64()) {
    if (v.get_uint64() > max) return invalid_value(v, name, key);
    return v.get_uint64();
  }
  if (v.is_int64()) {
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615.
    if (v.get_int64() < 0 || static_cast<std::uint64_t>(v.get_int64()) > max)
      return invalid_value(v, name, key);
    return static_cast<std::uint64_t>(v.get_int64());
  }
  // Doubles end here as well, so 5.0 is refused although it is whole.
  return invalid_type(v, name, key);
}

// One accepted spelling and the enum value it stands for; read_enum searches an array of these.
template <class E>
struct Variant {
  std::string_view name;
  E value;
};

// N comes from the array, so a row added to a table extends both the match and the error text. For
// kThemes that text is: one of `light`, `dark`. The match is exact, so "Dark" is an unknown
// variant.
template <class E, std::size_t N>
Result<E> read_enum(const json::value& v, const Variant<E> (&variants)[N], std::string_view key) {
  std::string expected = "one of ";
  for (std::size_t i = 0; i < N; ++i)
    expected += fmt::format("{}`{}`", i ? ", " : "", variants[i].name);
  if (!v.is_string()) return invalid_type(v, expected, key);
  for (const auto& variant : variants)
    if (v.get_string() == variant.name) return variant.value;
  return fail("unknown variant {}, expected {} for key `{}`", json::serialize(v), expected, key);
}

// Gives the dotted path used in errors: "windowEffects" and "radius" make windowEffects.radius.
std::string nested(std::string_view key, std::string_view field) {
  return fmt::format("{}.{}", key, field);
}

// Returns a pointer into the object, valid only while the object is alive and unchanged. nullptr
// means the key is absent; a key set to null gives a pointer to a null value, which callers must
// handle themselves.
const json::value* member(const json::object& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &it->value();
}

// Names the parent key, not a dotted path: {"x": 10} for trafficLightPosition gives: missing field
// `y` for key `trafficLightPosition`.
Error missing_field(std::string_view field, std::string_view key) {
  return fail("missing field `{}` for key `{}`", field, key);
}

Result<std::uint8_t> read_u8(const json::value& v, std::string_view key) {
  auto n = read_unsigned(v, 255, "u8", key);
  if (!n) return std::move(n).error();
  // Loses nothing, as read_unsigned has already refused anything above 255.
  return static_cast<std::uint8_t>(*n);
}

// Returns 0 to 15, or -1 for any other character, so a caller must test the sign before using the
// value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// [r, g, b] or [r, g, b, a], or "#rrggbb" / "#rrggbbaa"; alpha defaults to opaque.
Result<Color> read_color(const json::value& v, std::string_view key) {
  constexpr std::string_view expected = "a color as [r, g, b, a] or \"#rrggbb[aa]\"";
  if (v.is_array()) {
    const auto& items = v.get_array();
    if (items.size() != 3 && items.size() != 4) return invalid_value(v, expected, key);
    std::uint8_t channel[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The index goes into the key, so a 300 in second place is reported for backgroundColor[1].
      auto c = read_u8(items[i], fmt::format("{}[{}]", key, i));
      if (!c) return std::move(c).error();
      channel[i] = *c;
    }
    return Color{channel[0], channel[1], channel[2], channel[3]};
  }
  if (!v.is_string()) return invalid_type(v, expected, key);
  std::string_view text = v.get_string();
  // The sizes are "#" plus three or four pairs of digits. Checking them first keeps text[0] off an
  // empty string and text[i + 1] within bounds in the loop below.
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
    return invalid_value(v, expected, key);
  std::uint8_t channel[4] = {0, 0, 0, 255};
  // i steps over pairs and c over channels: in "#1a2b3c", "1a" gives 1 * 16 + 10 = 26, "2b" gives
  // 43 and "3c" gives 60, while channel[3] keeps its 255.
  for (std::size_t i = 1, c = 0; i < text.size(); i += 2, ++c) {
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return invalid_value(v, expected, key);
    channel[c] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Color{channel[0], channel[1], channel[2], channel[3]};
}

// A boolean is kept as given; an object becomes a Margin and must have both parts. Null is an
// error here, as Reader::field drops it beforehand when the target is optional.
Result<PreventOverflow> read_prevent_overflow(const json::value& v, std::string_view key) {
  if (v.is_bool()) return PreventOverflow{v.get_bool()};
  if (!v.is_object()) return invalid_type(v, "a boolean or a margin {width, height}", key);
  const auto& object = v.get_object();
  Margin margin;
  // Each name is paired with a pointer to its destination, so one body reads both parts; width is
  // reported first when both are wrong.
  for (auto [field, out] :
       {std::pair{"width", &margin.width}, std::pair{"height", &margin.height}}) {
    const auto* item = member(object, field);
    if (!item) return missing_field(field, key);
    // The limit is the largest uint32, so the narrowing cast below cannot cut the value.
    auto n =
        read_unsigned(*item, std::numeric_limits<std::uint32_t>::max(), "u32", nested(key, field));
    if (!n) return std::move(n).error();
    *out = static_cast<std::uint32_t>(*n);
  }
  return PreventOverflow{margin};
}

// Both coordinates are required and, unlike a margin's parts, may be negative or fractional: {"x":
// 12, "y": -3.5} is accepted.
Result<LogicalPosition> read_position(const json::value& v, std::string_view key) {
  if (!v.is_object()) return invalid_type(v, "a position {x, y}", key);
  const auto& object = v.get_object();
  LogicalPosition position;
  for (auto [field, out] : {std::pair{"x", &position.x}, std::pair{"y", &position.y}}) {
    const auto* item = member(object, field);
    if (!item) return missing_field(field, key);
    auto n = read_f64(*item, nested(key, field));
    if (!n) return std::move(n).error();
    *out = *n;
  }
  return position;
}

// Only the "effects" list is required, and it may be empty. Names in it are taken as text without
// comparing them to known effects; other keys of the object are ignored.
Result<WindowEffects> read_effects(const json::value& v, std::string_view key) {
  if (!v.is_object()) return invalid_type(v, "window effects {effects, state, radius, color}", key);
  const auto& object = v.get_object();
  WindowEffects effects;
  const auto* list = member(object, "effects");
  if (!list) return missing_field("effects", key);
  auto list_key = nested(key, "effects");
  if (!list->is_array()) return invalid_type(*list, "a sequence", list_key);
  for (std::size_t i = 0; i < list->get_array().size(); ++i) {
    // A wrong item is reported with its place, as in windowEffects.effects[2].
    auto name = read_string(list->get_array()[i], fmt::format("{}[{}]", list_key, i));
    if (!name) return std::move(name).error();
    effects.effects.push_back(std::move(*name));
  }
  // These members are not read through Reader, so null is treated as absent by hand, here and for
  // radius and color.
  if (const auto* item = member(object, "state"); item && !item->is_null()) {
    auto state = read_string(*item, nested(key, "state"));
    if (!state) return std::move(state).error();
    effects.state = std::move(*state);
  }
  if (const auto* item = member(object, "radius"); item && !item->is_null()) {
    auto radius = read_f64(*item, nested(key, "radius"));
    if (!radius) return std::move(radius).error();
    effects.radius = *radius;
  }
  if (const auto* item = member(object, "color"); item && !item->is_null()) {
    auto color = read_color(*item, nested(key, "color"));
    if (!color) return std::move(color).error();
    effects.color = *color;
  }
  return effects;
}

// An absolute URL opens as is; anything else is a path at the app origin.
WindowUrl read_url(std::string text) {
  // parse_uri needs a scheme, so "index.html" becomes an App path, while any well-formed text with
  // a scheme, "data:,x" included, is External. A text with a space in it does not parse and is
  // taken as a path.
  if (boost::urls::parse_uri(text)) return WindowUrl{WindowUrl::Kind::External, std::move(text)};
  return WindowUrl{WindowUrl::Kind::App, std::move(text)};
}

// The tables below hold the only spellings accepted; errors list them in table order.
constexpr Variant<Theme> kThemes[] = {{"light", Theme::Light}, {"dark", Theme::Dark}};
constexpr Variant<TitleBarStyle> kTitleBarStyles[] = {{"visible", TitleBarStyle::Visible},
                                                      {"transparent", TitleBarStyle::Transparent},
                                                      {"overlay", TitleBarStyle::Overlay}};
constexpr Variant<BackgroundThrottling> kThrottling[] = {
    {"disabled", BackgroundThrottling::Disabled},
    {"suspend", BackgroundThrottling::Suspend},
    {"throttle", BackgroundThrottling::Throttle}};

// Reads the key into `out` when present. Readers return Result<T>; `out` is T or optional<T>.
class Reader {
 public:
  // Only a reference is kept, so the object must outlive the Reader.
  explicit Reader(const json::object& object) : object_(object) {}

  // The first error wins: once error_ is set, later calls return at once, which lets the caller
  // list its fields without a check after each. A missing key leaves `out` as it was.
  template <class T, class Read>
  void field(std::string_view key, T& out, Read read) {
    if (error_) return;
    const auto* v = member(object_, key);
    if (!v) return;
    // Decided by the target's type at compile time: null leaves an optional at its default, but
    // for a plain bool it goes on to read_bool and fails.
    if constexpr (is_optional<T>::value) {
      if (v->is_null()) return;
    }
    auto result = read(*v, key);
    if (!result) {
      error_ = std::move(result).error();
      return;
    }
    // Assigned only after a successful read, so a failure leaves the default in place.
    out = std::move(*result);
  }

  void flag(std::string_view key, bool& out) { field(key, out, read_bool); }
  // A template so that one call serves plain and optional targets; field needs the real type to
  // know what null means.
  template <class T>
  void number(std::string_view key, T& out) {
    field(key, out, read_f64);
  }
  template <class T>
  void text(std::string_view key, T& out) {
    field(key, out, read_string);
  }

  // Empty as long as every key read so far was absent or good; the caller must look at it after
  // the last field.
  std::optional<Error> error_;

 private:
  template <class T>
  struct is_optional : std::false_type {};
  template <class T>
  struct is_optional<std::optional<T>> : std::true_type {};

  const json::object& object_;
};

}  // namespace
}  // namespace detail

// Returns a complete entry or the first error. Keys not listed here are ignored without notice,
// and each key is read on its own: minWidth, for one, is not compared with maxWidth.
Result<WindowEntry> window_entry_from_json(const boost::json::value& value) {
  using namespace detail;
  if (!value.is_object())
    return fail("invalid type: {}, expected a window entry object", describe(value));
  WindowEntry e;
  Reader r(value.get_object());
  r.text("label", e.label);
  r.flag("create", e.create);
  // read_url cannot fail and takes a string, so this wrapper reads the string first and passes on
  // its error.
  r.field("url", e.url, [](const json::value& v, std::string_view key) -> Result<WindowUrl> {
    auto text = read_string(v, key);
    if (!text) return std::move(text).error();
    return read_url(std::move(*text));
  });
  r.text("userAgent", e.user_agent);
  r.flag("dragDropEnabled", e.drag_drop_enabled);
  r.flag("center", e.center);
  r.number("x", e.x);
  r.number("y", e.y);
  r.number("width", e.width);
  r.number("height", e.height);
  r.number("minWidth", e.min_width);
  r.number("minHeight", e.min_height);
  r.number("maxWidth", e.max_width);
  r.number("maxHeight", e.max_height);
  r.field("preventOverflow", e.prevent_overflow, read_prevent_overflow);
  r.flag("resizable", e.resizable);
  r.flag("maximizable", e.maximizable);
  r.flag("minimizable", e.minimizable);
  r.flag("closable", e.closable);
  r.text("title", e.title);
  r.flag("fullscreen", e.fullscreen);
  r.flag("focus", e.focus);
  r.flag("focusable", e.focusable);
  r.flag("transparent", e.transparent);
  r.flag("maximized", e.maximized);
  r.flag("visible", e.visible);
  r.flag("decorations", e.decorations);
  r.flag("alwaysOnBottom", e.always_on_bottom);
  r.flag("alwaysOnTop", e.always_on_top);
  r.flag("visibleOnAllWorkspaces", e.visible_on_all_workspaces);
  r.flag("contentProtected", e.content_protected);
  r.flag("skipTaskbar", e.skip_taskbar);
  r.text("windowClassname", e.window_classname);
  // field calls its reader with a value and a key; the lambda supplies the table that read_enum
  // needs as well.
  r.field("theme", e.theme,
          [](const json::value& v, std::string_view key) { return read_enum(v, kThemes, key); });
  r.field("titleBarStyle", e.title_bar_style, [](const json::value& v, std::string_view key) {
    return read_enum(v, kTitleBarStyles, key);
  });
  r.field("trafficLightPosition", e.traffic_light_position, read_position);
  r.flag("hiddenTitle", e.hidden_title);
  r.flag("acceptFirstMouse", e.accept_first_mouse);
  r.text("tabbingIdentifier", e.tabbing_identifier);
  r.text("additionalBrowserArgs", e.additional_browser_args);
  r.flag("shadow", e.shadow);
  r.field("windowEffects", e.window_effects, read_effects);
  r.flag("incognito", e.incognito);
  r.text("parent", e.parent);
  r.text("proxyUrl", e.proxy_url);
  r.flag("zoomHotkeysEnabled", e.zoom_hotkeys_enabled);
  r.flag("browserExtensionsEnabled", e.browser_extensions_enabled);
  r.flag("useHttpsScheme", e.use_https_scheme);
  r.field("devtools", e.devtools, read_bool);
  r.field("backgroundColor", e.background_color, read_color);
  r.field(
      "backgroundThrottling", e.background_throttling,
      [](const json::value& v, std::string_view key) { return read_enum(v, kThrottling, key); });
  r.flag("javascriptDisabled", e.javascript_disabled);
  r.flag("allowLinkPreview", e.allow_link_preview);
  r.flag("disableInputAccessoryView", e.disable_input_accessory_view);
  // Problems surface in the order of the calls above, not of the keys in the JSON: with both
  // "label" and "width" wrong, only "label" is reported.
  if (r.error_) return std::move(*r.error_);
  return e;
}

}  // namespace zunelo::app
