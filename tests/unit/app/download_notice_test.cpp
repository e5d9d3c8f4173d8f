#include "app/download_notice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunelo::app {
namespace {

// File names are shown as they are: the notification path escapes them for servers that read
// markup, so nothing is escaped twice here.
TEST(DownloadNoticeTest, NamesTheFileAndItsFolderOrTheFailure) {
  struct Row {
    platform::DownloadOutcome outcome;
    std::string summary, body;
  };
  const std::vector<Row> rows = {
      {{true, "pedidos.csv", "/home/ana/Downloads"},
       "Download concluído",
       "pedidos.csv foi salvo em /home/ana/Downloads."},
      {{true, "relatório <b>março</b> & 'abril' (1).pdf", "/home/zé/Transferências"},
       "Download concluído",
       "relatório <b>março</b> & 'abril' (1).pdf foi salvo em /home/zé/Transferências."},
      {{false, "pedidos.csv", "/home/ana/Downloads"},
       "O download falhou",
       "Não foi possível salvar pedidos.csv em /home/ana/Downloads."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    const auto request = download_notice(row.outcome, "com.varten.app");
    EXPECT_EQ(request.summary, row.summary);
    EXPECT_EQ(request.body, row.body);
    EXPECT_EQ(request.desktop_entry, "com.varten.app");
    EXPECT_EQ(request.sound, platform::NotifyRequest::Sound::Silent);
  }
}

}  // namespace
}  // namespace zunelo::app
