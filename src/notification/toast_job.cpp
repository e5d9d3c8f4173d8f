/*
 * Turns a prepared toast into a desktop notification by composing its XML text, reading that text
 * back into a request and passing the request to the notifier.
 */
#include "notification/toast_job.hpp"

#include <chrono>
#include <thread>

#include "notification/toast_request.hpp"

namespace zunelo::notification {

Result<std::uint32_t> run_toast_job(const ToastJob& job, const Notifier& notifier) {
  auto audio = audio_part(job.sound);
  auto title = escape_xml(job.title);
  auto body = escape_xml(job.body);
  auto document = toast_document(template_name(kReportedWindowsMajor), title, body, audio);
  auto request = notify_request_from_document(document, job.aumid);
  if (!request) return std::move(request).error();
  // Calling an empty std::function throws std::bad_function_call, so an unset notifier becomes an
  // error result instead.
  if (!notifier) return fail("nothing shows notifications");
  auto shown = notifier(*request);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return shown;
}

}  // namespace zunelo::notification
