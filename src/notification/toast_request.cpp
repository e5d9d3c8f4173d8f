/*
 * Loads a toast document with libxml2 and reads from it what a desktop notification needs.
 * notify_request_from_document() parses the text, checks that the root is a toast element, then
 * picks out the two text elements by id and settles the sound from the audio element. The helpers
 * in detail walk the tree and copy strings out of it, so the request holds nothing that belongs to
 * the parsed document. xdg_sound_name() maps the toast's sound name to a sound-theme name, and its
 * empty answer leads back to the default sound.
 */
#include "notification/toast_request.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zunelo::notification {
namespace detail {
namespace {

constexpr std::string_view kSoundPrefix = "ms-winsoundevent:Notification.";
constexpr std::string_view kLoopingPrefix = "Looping.";

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

std::string_view name_of(const xmlNode* node) {
  return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

bool is_element(const xmlNode* node, std::string_view name) {
  return node->type == XML_ELEMENT_NODE && name_of(node) == name;
}

// Attribute value, or nullopt when the element lacks it.
std::optional<std::string> attribute(const xmlNode* node, const char* name) {
  // xmlGetProp returns a newly allocated string that the caller owns, so it is copied and then
  // released with xmlFree. An attribute that is present but empty gives "", not nullopt.
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return out;
}

// Joins the text of the node and its descendants with entities decoded, so a title escaped as "A
// &amp; B" comes back as "A & B".
std::string content(const xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  if (!value) return {};
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return out;
}

// The first element below `node` (depth first) named `name` whose id attribute is `id`.
const xmlNode* find_text(const xmlNode* node, std::string_view id) {
  for (const xmlNode* child = node->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    // A text element without an id gives nullopt, which never equals a string, so the search goes
    // on into its children and siblings.
    if (is_element(child, "text") && attribute(child, "id") == std::string(id)) return child;
    if (const xmlNode* found = find_text(child, id)) return found;
  }
  return nullptr;
}

// Looks at direct children only, unlike find_text(), which descends to any depth.
const xmlNode* find_child(const xmlNode* node, std::string_view name) {
  for (const xmlNode* child = node->children; child; child = child->next)
    if (is_element(child, name)) return child;
  return nullptr;
}

}  // namespace
}  // namespace detail

std::string_view xdg_sound_name(std::string_view toast_sound) {
  if (toast_sound == "Mail") return "message-new-email";
  if (toast_sound == "IM" || toast_sound == "SMS") return "message-new-instant";
  if (toast_sound == "Reminder") return "bell";
  // The unnumbered name is the first of its family and the numbers run from 2 to 10: "Alarm"
  // leaves "" and "Alarm10" leaves "10", both accepted, while "Alarm1" and "Alarm11" fall through
  // to the empty result.
  for (std::string_view family : {"Alarm", "Call"}) {
    if (!toast_sound.starts_with(family)) continue;
    auto number = toast_sound.substr(family.size());
    if (number.empty() || number == "10" ||
        (number.size() == 1 && number[0] >= '2' && number[0] <= '9'))
      return family == "Alarm" ? "alarm-clock-elapsed" : "phone-incoming-call";
  }
  return {};
}

Result<platform::NotifyRequest> notify_request_from_document(std::string_view document,
                                                             std::string_view aumid) {
  // Jobs run on worker threads, so the parser's global state is set up exactly once before any of
  // them parses here.
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  // xmlReadMemory takes the length as an int; a larger size would not survive the cast below.
  if (document.size() > INT_MAX) return fail("toast document too large");

  // No network, no entity substitution, no DTD loading; failures stay quiet.
  detail::Doc doc{xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr,
                                "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)};
  if (!doc) return fail("toast document rejected");
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !detail::is_element(root, "toast")) return fail("not a toast document");

  platform::NotifyRequest request;
  request.desktop_entry = std::string(aumid);
  // A missing text element is no error: the field keeps its default value.
  if (const xmlNode* title = detail::find_text(root, "1")) request.summary = detail::content(title);
  if (const xmlNode* body = detail::find_text(root, "3")) request.body = detail::content(body);

  const xmlNode* audio = detail::find_child(root, "audio");
  // The silent attribute is tested before src, so an element that has both stays silent. Only the
  // exact value "true" counts.
  if (!audio) {
    request.sound = platform::NotifyRequest::Sound::Default;
  } else if (detail::attribute(audio, "silent") == std::string("true")) {
    request.sound = platform::NotifyRequest::Sound::Silent;
  } else {
    std::string_view name;
    auto src = detail::attribute(audio, "src").value_or("");
    // For "ms-winsoundevent:Notification.Looping.Alarm2" the two prefixes come off in turn,
    // leaving "Alarm2", which maps to "alarm-clock-elapsed". The looping itself is not carried
    // into the request.
    if (std::string_view rest = src; rest.starts_with(detail::kSoundPrefix)) {
      rest.remove_prefix(detail::kSoundPrefix.size());
      if (rest.starts_with(detail::kLoopingPrefix))
        rest.remove_prefix(detail::kLoopingPrefix.size());
      name = xdg_sound_name(rest);
    }
    if (name.empty()) {
      // A sound the server cannot name: let it play its default, as Windows would.
      request.sound = platform::NotifyRequest::Sound::Default;
    } else {
      request.sound = platform::NotifyRequest::Sound::Named;
      request.sound_name = std::string(name);
    }
  }
  return request;
}

}  // namespace zunelo::notification
