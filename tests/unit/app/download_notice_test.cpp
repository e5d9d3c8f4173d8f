/*
 * Checks the wording of download notices and how often they are sent. download_notice turns one
 * outcome, or a batch of them, into a silent notification request. DownloadNotices decides when:
 * the first download is told at once, those that end soon after are gathered, and flush() tells
 * them together when the quiet time is over. The caller owns the timer, so the last test plays
 * that part with made-up times and never sleeps.
 */
#include "app/download_notice.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/notify_request.hpp"
#include "platform/webview.hpp"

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

TEST(DownloadNoticeTest, SeveralDownloadsAreToldInOneNotice) {
  const platform::DownloadOutcome a{true, "a.csv", "/home/ana/Downloads"};
  const platform::DownloadOutcome b{true, "b.csv", "/home/ana/Downloads"};
  const platform::DownloadOutcome failed{false, "c.csv", "/home/ana/Downloads"};
  struct Row {
    std::vector<platform::DownloadOutcome> outcomes;
    std::string summary, body;
  };
  // A batch names its first file and counts the others: five outcomes give the first name and
  // "mais 4 arquivos", while two give the singular "mais 1 arquivo". Repeated files are counted
  // each time, not merged. Each batch here is either all saved or all failed.
  const std::vector<Row> rows = {
      {{a}, "Download concluído", "a.csv foi salvo em /home/ana/Downloads."},
      {{a, b},
       "2 downloads concluídos",
       "a.csv e mais 1 arquivo foram salvos em /home/ana/Downloads."},
      {{a, b, a, b, a},
       "5 downloads concluídos",
       "a.csv e mais 4 arquivos foram salvos em /home/ana/Downloads."},
      {{failed, failed, failed},
       "3 downloads falharam",
       "Não foi possível salvar c.csv e mais 2 arquivos em /home/ana/Downloads."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.summary);
    const auto request = download_notice(row.outcomes, "com.varten.app");
    EXPECT_EQ(request.summary, row.summary);
    EXPECT_EQ(request.body, row.body);
    EXPECT_EQ(request.desktop_entry, "com.varten.app");
    EXPECT_EQ(request.sound, platform::NotifyRequest::Sound::Silent);
  }
}

// Downloads ending one after another, each row with the seconds at which they end and whether
// they were saved; what reaches the desktop, and when, as the caller runs flush() when asked.
TEST(DownloadNoticeTest, ManyDownloadsEndingTogetherMakeFewNotices) {
  using std::chrono::milliseconds;
  struct End {
    int at_ms;
    bool saved = true;
  };
  struct Told {
    int at_ms;
    std::string summary;
  };
  struct Row {
    std::string name;
    std::vector<End> ends;
    std::vector<Told> told;
  };
  // Forty ends, 25 ms apart, run from 0 to 975 ms. The first is told at once and the other 39 wait
  // for the round at 3000 ms.
  std::vector<End> forty;
  for (int i = 0; i < 40; ++i) forty.push_back({i * 25});
  // Times are in milliseconds from the start. In the steady stream, the end at 0 is told at once,
  // those at 1000 and 2000 wait until 3000, and that round starts a new quiet time, so those at
  // 4000 and 5000 wait until 6000. An end exactly 3000 ms after the last notice is still told at
  // that moment. When a round holds both kinds, saved and failed get a notice each, saved first.
  const std::vector<Row> rows = {
      {"one", {{0}}, {{0, "Download concluído"}}},
      {"apart",
       {{0}, {3'000}, {9'000}},
       {{0, "Download concluído"}, {3'000, "Download concluído"}, {9'000, "Download concluído"}}},
      {"forty at once", forty, {{0, "Download concluído"}, {3'000, "39 downloads concluídos"}}},
      {"a second soon after waits for the quiet time",
       {{0}, {100}},
       {{0, "Download concluído"}, {3'000, "Download concluído"}}},
      {"saved and failed are told apart",
       {{0}, {10, false}, {20}, {30, false}, {40}},
       {{0, "Download concluído"},
        {3'000, "2 downloads concluídos"},
        {3'000, "2 downloads falharam"}}},
      {"a steady stream: a round each quiet time",
       {{0}, {1'000}, {2'000}, {4'000}, {5'000}},
       {{0, "Download concluído"},
        {3'000, "2 downloads concluídos"},
        {6'000, "2 downloads concluídos"}}},
  };
  // An hour past the clock's epoch, so no simulated time equals a default time_point.
  const auto start = DownloadNotices::Clock::time_point{} + std::chrono::hours(1);
  const auto ms = [&](DownloadNotices::Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<milliseconds>(t - start).count());
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DownloadNotices notices("com.varten.app");
    std::vector<Told> told;
    std::vector<DownloadNotices::Clock::time_point> flushes;
    // Stands in for the caller's timer: runs each flush that is due, up to and including now, and
    // passes the time it was asked for, not the later time at which the loop gets to it. Taking
    // from the front relies on the times being added in ascending order.
    auto run_flushes_until = [&](DownloadNotices::Clock::time_point now) {
      while (!flushes.empty() && flushes.front() <= now) {
        const auto at = flushes.front();
        flushes.erase(flushes.begin());
        for (const auto& request : notices.flush(at)) told.push_back({ms(at), request.summary});
      }
    };
    for (const auto& end : row.ends) {
      const auto now = start + milliseconds(end.at_ms);
      // Due flushes go before the new download is added. Otherwise, in the steady stream, the end
      // at 4000 would be added before the round due at 3000 had gone out.
      run_flushes_until(now);
      auto step = notices.add({end.saved, "f.csv", "/tmp"}, now);
      for (const auto& request : step.now) told.push_back({end.at_ms, request.summary});
      // Set only when the caller has to come back; without a flush at that time the gathered
      // downloads would not be told.
      if (step.flush_at) flushes.push_back(*step.flush_at);
    }
    // Nothing ends after the last row entry, so this late pass sends whatever is still waiting.
    run_flushes_until(start + std::chrono::hours(1));
    // Stops here on a different count, because the loop uses the same index into both lists.
    ASSERT_EQ(told.size(), row.told.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].at_ms, row.told[i].at_ms) << i;
      EXPECT_EQ(told[i].summary, row.told[i].summary) << i;
    }
  }
}

}  // namespace
}  // namespace zunelo::app
