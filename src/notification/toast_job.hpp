#pragma once
// The toast job: runs once on a worker thread after "notify" has answered. Every failure ends
// it silently; the page has already been told null.

#include <functional>

#include "base/result.hpp"
#include "notification/toast.hpp"
#include "platform/notify_request.hpp"

namespace zunelo::notification {

// Shows one desktop notification; blocks (the backend's notify).
using Notifier = std::function<Result<void>(const platform::NotifyRequest&)>;

// Sound, escaping, document, load, notify, then a 10 ms pause after a notify attempt
// (whatever its outcome). A document libxml2 rejects ends the job before notify.
void run_toast_job(const ToastJob& job, const Notifier& notifier);

}  // namespace zunelo::notification
