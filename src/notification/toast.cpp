/*
 * Turns a notification record into a self-contained job, and the job's strings into the XML text
 * of a toast. prepare_toast picks sender, title, body and sound, and leaves the strings raw. Later
 * escape_xml and audio_part make the pieces that toast_document joins without checking them, so
 * escaping has to come before that call. The functions share no mutable state.
 */
#include "notification/toast.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "base/utf8.hpp"

namespace zunelo::notification {
namespace detail {
namespace {

constexpr std::string_view kSilentAudio = R"(<audio silent="true" />)";

// These names and the looping ones go into the src attribute as they are; xdg_sound_name has to
// know the same 25.
constexpr std::array<std::string_view, 4> kShortSounds = {"IM", "Mail", "Reminder", "SMS"};
constexpr std::array<std::string_view, 20> kLoopingSounds = {
    "Alarm",  "Alarm2", "Alarm3",  "Alarm4", "Alarm5", "Alarm6", "Alarm7",
    "Alarm8", "Alarm9", "Alarm10", "Call",   "Call2",  "Call3",  "Call4",
    "Call5",  "Call6",  "Call7",   "Call8",  "Call9",  "Call10"};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The characters an XML 1.0 document may hold (its Char production).
bool is_xml_char(char32_t c) {
  // The gaps leave out the surrogates D800 to DFFF as well as FFFE and FFFF.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace
}  // namespace detail

std::string settle_title(const std::optional<std::string>& title,
                         const std::optional<std::string>& product_name) {
  if (title) return *title;
  if (product_name) return *product_name;
  return {};
}

std::string choose_aumid(std::string_view exe_dir, std::string_view identifier) {
  // Only the end of the path counts: "/home/u/app/target/debug" matches,
  // "/home/u/app/target/debug/deps" does not.
  if (exe_dir.ends_with("/target/debug") || exe_dir.ends_with("/target/release"))
    return std::string(kPowerShellAumid);
  return std::string(identifier);
}

Result<ToastJob> prepare_toast(const NotificationData& record, std::string_view identifier,
                               const std::optional<std::string>& product_name,
                               const Result<std::string>& executable_path) {
  if (!executable_path) return executable_path.error();
  auto directory = std::filesystem::path(*executable_path).parent_path();
  // A bare file name such as "app" has an empty parent; "/app" has the parent "/" and passes.
  if (directory.empty()) return fail("failed to get exe directory");
  return ToastJob{choose_aumid(directory.native(), identifier),
                  settle_title(record.title, product_name), record.body.value_or(""), record.sound};
}

std::string audio_part(const std::optional<std::string>& sound) {
  if (!sound) return std::string(detail::kSilentAudio);
  // With no audio element, notify_request_from_document picks the default sound.
  if (*sound == "Default") return {};
  // The name is inserted unescaped, which holds only because it equals a listed name; an unlisted
  // one falls through to silence.
  if (detail::listed(detail::kShortSounds, *sound))
    return R"(<audio src="ms-winsoundevent:Notification.)" + *sound + R"(" />)";
  if (detail::listed(detail::kLoopingSounds, *sound))
    return R"(<audio src="ms-winsoundevent:Notification.Looping.)" + *sound + R"(" />)";
  return std::string(detail::kSilentAudio);
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Sequence seq = decode_utf8(text, at);
    const std::string_view bytes = text.substr(at, seq.length);
    // Advanced before the checks, so that the continue below also moves on; a sequence length of
    // zero would loop forever.
    at += seq.length;
    if (!seq.valid || !detail::is_xml_char(seq.code_point)) {
      out += detail::kReplacement;
      continue;
    }
    // Only these five are rewritten, so "a<b" becomes "a&lt;b"; other characters keep their
    // original bytes.
    switch (seq.code_point) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += bytes;
    }
  }
  return out;
}

std::string_view template_name(std::uint32_t windows_major) {
  return windows_major >= 7 ? "ToastGeneric" : "ToastText04";
}

std::string toast_document(std::string_view template_name, std::string_view escaped_title,
                           std::string_view escaped_body, std::string_view audio) {
  // Line breaks with indentation between elements; they stay outside the text elements, so they
  // never reach the title or body.
  const std::string nl16 = "\n" + std::string(16, ' ');
  const std::string nl20 = "\n" + std::string(20, ' ');
  const std::string nl24 = "\n" + std::string(24, ' ');
  std::string doc;
  doc += "<toast ";
  doc += "duration=\"short\"";
  doc += " >";
  doc += nl16 + "<visual>" + nl20;
  doc += "<binding template=\"";
  doc += template_name;
  doc += "\">";
  doc += nl24 + nl24;
  doc += "<text id=\"1\">";
  doc += escaped_title;
  doc += "</text>";
  // Element 2 stays empty: the reader takes the title from id 1 and the body from id 3.
  doc += "<text id=\"2\"></text>";
  doc += "<text id=\"3\">";
  doc += escaped_body;
  doc += "</text>";
  doc += nl24 + nl20 + "</binding>" + nl16 + "</visual>" + nl16;
  // Placed directly under toast, after visual, because the reader looks for audio only among the
  // root's own children.
  doc += audio;
  doc += nl16 + "\n" + std::string(12, ' ') + "</toast>";
  return doc;
}

}  // namespace zunelo::notification
