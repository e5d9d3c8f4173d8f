#include "base/file_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace zunelo {
namespace {

using namespace std::string_literals;

TEST(FileNameTest, SuggestedNamesBecomePlainNamesInTheFolder) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"relatorio.csv", "relatorio.csv"},
      {"relatório de março.pdf", "relatório de março.pdf"},
      {"../../etc/passwd", "passwd"},
      {"/abs/path/pedidos.xlsx", "pedidos.xlsx"},
      {"dir/", "download"},
      {"a\\b.txt", "a\\b.txt"},
      {".bashrc", "bashrc"},
      {"..", "download"},
      {"...", "download"},
      {"", "download"},
      {"   ", "download"},
      {"trailing. . ", "trailing"},
      {"line\nbreak\r.csv", "line_break_.csv"},
      {"nul\0byte\x7F.csv"s, "nul_byte_.csv"},
      {"<img src=x onerror=alert(1)>.html", "<img src=x onerror=alert(1)>.html"},
  };
  for (const auto& [suggested, expected] : rows) {
    SCOPED_TRACE(suggested);
    EXPECT_EQ(safe_file_name(suggested), expected);
  }
  EXPECT_EQ(safe_file_name("", "arquivo"), "arquivo");
}

TEST(FileNameTest, NumberedCandidatesKeepTheExtension) {
  struct Row {
    std::string name;
    unsigned n;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"relatorio.csv", 0, "relatorio.csv"},
      {"relatorio.csv", 1, "relatorio (1).csv"},
      {"relatorio.csv", 12, "relatorio (12).csv"},
      {"backup.tar.gz", 2, "backup (2).tar.gz"},
      {"tar.gz", 1, "tar (1).gz"},
      {"a.b.c", 1, "a.b (1).c"},
      {"LEIAME", 3, "LEIAME (3)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(numbered_file_name(row.name, row.n), row.expected);
  }
}

// Names longer than a file system takes are cut at a character boundary, keeping the
// extension and the number.
TEST(FileNameTest, LongNamesAreCutToTheFileSystemLimit) {
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "é";
  struct Row {
    std::string name;
    std::string ending;
  };
  const std::vector<Row> rows = {
      {accents + ".csv", ".csv"},
      {std::string(400, 'x') + ".tar.gz", ".tar.gz"},
      {"a." + std::string(300, 'x'), "x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ending);
    for (unsigned n : {0u, 7u}) {
      const std::string name = numbered_file_name(safe_file_name(row.name), n);
      EXPECT_LE(name.size(), 255u);
      EXPECT_GE(name.size(), 250u);
      EXPECT_EQ(utf8_lossy(name), name) << "split a character";
      EXPECT_TRUE(name.ends_with(n ? " (7)" + (row.ending == "x" ? "" : row.ending) : row.ending));
    }
  }
}

}  // namespace
}  // namespace zunelo
