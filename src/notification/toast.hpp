#pragma once
// The toast presenter's preparation and the toast document. Preparation runs inside "notify"
// and only settles what the job needs; the job (toast_job.hpp) writes and shows the document
// later on a worker thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "notification/record.hpp"

namespace zunelo::notification {

// Windows PowerShell's AUMID, under which toasts of development builds are shown.
inline constexpr std::string_view kPowerShellAumid =
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

// Windows major version this platform reports to the template choice (selects ToastGeneric).
inline constexpr std::uint32_t kReportedWindowsMajor = 10;

struct ToastJob {
  std::string aumid;
  std::string title;
  std::string body;
  std::optional<std::string> sound;  // as sent
  bool operator==(const ToastJob&) const = default;
};

// The record's title when present (an empty one included), else the product name, else "".
std::string settle_title(const std::optional<std::string>& title,
                         const std::optional<std::string>& product_name);

// PowerShell's AUMID when `exe_dir` ends with "/target/debug" or "/target/release" (a
// development build, which has no registered identity), else `identifier`.
std::string choose_aumid(std::string_view exe_dir, std::string_view identifier);

// Everything "notify" does before scheduling: the error is the text the page gets (the
// executable's path could not be read, or it has no parent directory).
Result<ToastJob> prepare_toast(const NotificationData& record, std::string_view identifier,
                               const std::optional<std::string>& product_name,
                               const Result<std::string>& executable_path);

// The audio part of the document: `<audio silent="true" />`, nothing for "Default", or
// `<audio src="ms-winsoundevent:Notification[.Looping].NAME" />` for the 25 named sounds.
// Names are compared exactly.
std::string audio_part(const std::optional<std::string>& sound);

// Escapes & < > ' " for XML. A character XML 1.0 cannot hold (control characters other than
// tab, line feed and carriage return; U+FFFE, U+FFFF) and ill-formed UTF-8 become U+FFFD, so
// that the document loads and the toast is shown; everything else stays as it is.
std::string escape_xml(std::string_view text);

// "ToastGeneric" from Windows 7 on (Windows 10 and 11 report 10), else "ToastText04".
std::string_view template_name(std::uint32_t windows_major);

// The toast document text. Title and body must already be escaped.
std::string toast_document(std::string_view template_name, std::string_view escaped_title,
                           std::string_view escaped_body, std::string_view audio);

}  // namespace zunelo::notification
