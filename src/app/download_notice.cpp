#include "app/download_notice.hpp"

#include <fmt/format.h>

namespace zunelo::app {

platform::NotifyRequest download_notice(const platform::DownloadOutcome& outcome,
                                        std::string_view identifier) {
  platform::NotifyRequest request;
  request.desktop_entry = std::string(identifier);
  request.sound = platform::NotifyRequest::Sound::Silent;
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

}  // namespace zunelo::app
