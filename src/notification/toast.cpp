#include "notification/toast.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

namespace zunelo::notification {
namespace detail {
namespace {

constexpr std::string_view kSilentAudio = R"(<audio silent="true" />)";

constexpr std::array<std::string_view, 4> kShortSounds = {"IM", "Mail", "Reminder", "SMS"};
constexpr std::array<std::string_view, 20> kLoopingSounds = {
    "Alarm",  "Alarm2", "Alarm3",  "Alarm4", "Alarm5", "Alarm6", "Alarm7",
    "Alarm8", "Alarm9", "Alarm10", "Call",   "Call2",  "Call3",  "Call4",
    "Call5",  "Call6",  "Call7",   "Call8",  "Call9",  "Call10"};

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
  if (exe_dir.ends_with("/target/debug") || exe_dir.ends_with("/target/release"))
    return std::string(kPowerShellAumid);
  return std::string(identifier);
}

Result<ToastJob> prepare_toast(const NotificationData& record, std::string_view identifier,
                               const std::optional<std::string>& product_name,
                               const Result<std::string>& executable_path) {
  if (!executable_path) return executable_path.error();
  auto directory = std::filesystem::path(*executable_path).parent_path();
  if (directory.empty()) return fail("failed to get exe directory");
  return ToastJob{choose_aumid(directory.native(), identifier),
                  settle_title(record.title, product_name), record.body.value_or(""), record.sound};
}

std::string audio_part(const std::optional<std::string>& sound) {
  if (!sound) return std::string(detail::kSilentAudio);
  if (*sound == "Default") return {};
  if (detail::listed(detail::kShortSounds, *sound))
    return R"(<audio src="ms-winsoundevent:Notification.)" + *sound + R"(" />)";
  if (detail::listed(detail::kLoopingSounds, *sound))
    return R"(<audio src="ms-winsoundevent:Notification.Looping.)" + *sound + R"(" />)";
  return std::string(detail::kSilentAudio);
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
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
        out += c;
    }
  }
  return out;
}

std::string_view template_name(std::uint32_t windows_major) {
  return windows_major >= 7 ? "ToastGeneric" : "ToastText04";
}

std::string toast_document(std::string_view template_name, std::string_view escaped_title,
                           std::string_view escaped_body, std::string_view audio) {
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
  doc += "<text id=\"2\"></text>";
  doc += "<text id=\"3\">";
  doc += escaped_body;
  doc += "</text>";
  doc += nl24 + nl20 + "</binding>" + nl16 + "</visual>" + nl16;
  doc += audio;
  doc += nl16 + "\n" + std::string(12, ' ') + "</toast>";
  return doc;
}

}  // namespace zunelo::notification
