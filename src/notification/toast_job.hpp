#pragma once
// The toast job: runs once on a worker thread after "notify" has answered. The page has already
// been told null; what became of the toast goes back to whoever ran the job.

#include <cstdint>
#include <functional>

#include "base/result.hpp"
#include "notification/toast.hpp"
#include "platform/notify_request.hpp"

namespace zunelo::notification {

// Shows one desktop notification; blocks (the backend's notify). Returns the server's id.
using Notifier = std::function<Result<std::uint32_t>(const platform::NotifyRequest&)>;

// Sound, escaping, document, load, notify, then a 10 ms pause after a notify attempt
// (whatever its outcome). A document libxml2 rejects ends the job before notify. Returns what
// the notifier returned, or why it was not called.
Result<std::uint32_t> run_toast_job(const ToastJob& job, const Notifier& notifier);

}  // namespace zunelo::notification
