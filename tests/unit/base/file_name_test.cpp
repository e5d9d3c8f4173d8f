/*
 * Checks the two steps that give a saved file its name: safe_file_name reduces a suggestion to a
 * plain name, and numbered_file_name puts a counter before the extension. The long-name test feeds
 * the first into the second, because the length limit must still hold once the number is added.
 * Room for the number therefore comes out of the stem.
 */
#include "base/file_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace zunelo {
namespace {

using namespace std::string_literals;

TEST(FileNameTest, SuggestedNamesBecomePlainNamesInTheFolder) {
  // Only the part after the last slash counts; leading dots and trailing dots and spaces go, and
  // control bytes become underscores. If nothing remains, the name is download. The s suffix on
  // the nul row keeps the literal from ending at its zero byte.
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
  // Number 0 returns the name itself. The ending .tar.gz moves as one piece, but only with a stem
  // before it: tar.gz alone splits at its last dot.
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

// Names are cut so that the engine's temporary name (the name and ".wkdownload") still fits in
// the 255 bytes a file system takes: at a character boundary, keeping the extension and the
// number. A name that fits is kept whole.
TEST(FileNameTest, LongNamesAreCutSoThatTheTemporaryNameFits) {
  // Adds whole units only, so the result may fall short of the size asked for: a 3-byte € with 250
  // gives 83 * 3 = 249 bytes.
  const auto repeat = [](std::string_view unit, std::size_t bytes) {
    std::string out;
    while (out.size() + unit.size() <= bytes) out += unit;
    return out;
  };
  struct Row {
    std::string name;
    std::string ending;
    bool whole;  // fits as it is
  };
  // The first row is exactly kMaxSavedName bytes with its extension, the second one byte over.
  const std::vector<Row> rows = {
      {std::string(kMaxSavedName - 4, 'a') + ".csv", ".csv", true},
      {std::string(kMaxSavedName - 3, 'a') + ".csv", ".csv", false},
      {std::string(251, 'a') + ".csv", ".csv", false},
      {repeat("é", 246) + ".csv", ".csv", false},
      {repeat("€", 250) + ".csv", ".csv", false},
      {repeat("🧾", 252) + ".pdf", ".pdf", false},
      {repeat("é", 600) + ".csv", ".csv", false},
      {std::string(400, 'x') + ".tar.gz", ".tar.gz", false},
      {"a." + std::string(300, 'x'), "x", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name.size());
    if (row.whole) {
      EXPECT_EQ(safe_file_name(row.name), row.name);
    }
    for (unsigned n : {0u, 7u, 12345u}) {
      const std::string name = numbered_file_name(safe_file_name(row.name), n);
      SCOPED_TRACE(name);
      // The suffix is 11 bytes long, which leaves at most 244 for the name with its number.
      EXPECT_LE(name.size() + std::string_view(".wkdownload").size(), 255u);
      // At most a character's worth short of the limit.
      EXPECT_GE(name.size(), kMaxSavedName - 3);
      // utf8_lossy alters text that isn't valid UTF-8, so a name cut inside a character would not
      // come back equal.
      EXPECT_EQ(utf8_lossy(name), name) << "split a character";
      const std::string number = n ? " (" + std::to_string(n) + ")" : "";
      // An ending of x marks the row whose tail is too long to be kept as an extension; there just
      // the number is looked for.
      EXPECT_TRUE(name.ends_with(number + (row.ending == "x" ? "" : row.ending)));
    }
  }
}

}  // namespace
}  // namespace zunelo
