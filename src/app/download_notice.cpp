/*
 * Turns download outcomes into notification requests and paces them. A call to add either returns
 * a notice to send at once or queues the outcome and, if no flush is pending, names the time for
 * one; flush then empties the queue. Nothing here sends, schedules or reads a clock: the caller
 * does that and passes the time in. No lock guards the state, so calls on one object must not
 * overlap.
 */
#include "app/download_notice.hpp"

#include <fmt/format.h>

namespace zunelo::app {
namespace {

platform::NotifyRequest base_notice(std::string_view identifier) {
  platform::NotifyRequest request;
  request.desktop_entry = std::string(identifier);
  request.sound = platform::NotifyRequest::Sound::Silent;
  return request;
}

}  // namespace

platform::NotifyRequest download_notice(const platform::DownloadOutcome& outcome,
                                        std::string_view identifier) {
  platform::NotifyRequest request = base_notice(identifier);
  if (outcome.finished) {
    request.summary = "Download concluído";
    request.body = fmt::format("{} foi salvo em {}.", outcome.file_name, outcome.folder);
  } else {
    request.summary = "O download falhou";
    request.body =
        fmt::format("Não foi possível salvar {} em {}.", outcome.file_name, outcome.folder);
  }
  return request;
}

// The list must not be empty, and its outcomes must share one value of finished, since only the
// first is consulted for the wording and the folder. Three saved files starting with a.pdf give "3
// downloads concluídos" and "a.pdf e mais 2 arquivos foram salvos em ...".
platform::NotifyRequest download_notice(const std::vector<platform::DownloadOutcome>& outcomes,
                                        std::string_view identifier) {
  if (outcomes.size() == 1) return download_notice(outcomes.front(), identifier);
  platform::NotifyRequest request = base_notice(identifier);
  const auto& first = outcomes.front();
  const std::size_t more = outcomes.size() - 1;
  const std::string others =
      fmt::format("{} e mais {} {}", first.file_name, more, more == 1 ? "arquivo" : "arquivos");
  if (first.finished) {
    request.summary = fmt::format("{} downloads concluídos", outcomes.size());
    request.body = fmt::format("{} foram salvos em {}.", others, first.folder);
  } else {
    request.summary = fmt::format("{} downloads falharam", outcomes.size());
    request.body = fmt::format("Não foi possível salvar {} em {}.", others, first.folder);
  }
  return request;
}

DownloadNotices::Step DownloadNotices::add(const platform::DownloadOutcome& outcome,
                                           Clock::time_point now) {
  // The empty-queue test keeps a newcomer behind outcomes still waiting when flush comes late.
  // With a notice told at 0 s, an outcome at 1 s is queued and asks for a flush at 3 s; another at
  // 2 s is queued and gets an empty Step.
  if (waiting_.empty() && (!last_told_ || now - *last_told_ >= kQuietTime)) {
    last_told_ = now;
    return {{download_notice(outcome, identifier_)}, std::nullopt};
  }
  waiting_.push_back(outcome);
  if (flush_due_) return {};
  flush_due_ = true;
  return {{}, *last_told_ + kQuietTime};
}

std::vector<platform::NotifyRequest> DownloadNotices::flush(Clock::time_point now) {
  flush_due_ = false;
  if (waiting_.empty()) return {};
  std::vector<platform::NotifyRequest> notices;
  for (const bool finished : {true, false}) {
    std::vector<platform::DownloadOutcome> same;
    for (const auto& outcome : waiting_)
      if (outcome.finished == finished) same.push_back(outcome);
    if (!same.empty()) notices.push_back(download_notice(same, identifier_));
  }
  waiting_.clear();
  // The notices restart the quiet time: after a flush at 3 s, the next outcome is told at once
  // only from 6 s on.
  last_told_ = now;
  return notices;
}

}  // namespace zunelo::app
