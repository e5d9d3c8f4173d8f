/*
 * Checks how the user's folders are found from an environment lookup and the user-dirs.dirs file.
 * user_dirs_entry parses the file's text alone, base_folder uses variables with a fallback under
 * the home folder, and user_folder combines the two and falls back to a default name such as
 * Downloads. The lookup is passed in, so the tests don't depend on the real environment. The file
 * tests work in a scratch folder that serves as the home, and their steps build on the files
 * written before.
 */
#include "base/user_dirs.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "support/env_map.hpp"
#include "support/scratch_folder.hpp"

namespace zunelo {
namespace {

namespace fs = std::filesystem;
using testing::env_of;
using testing::EnvMap;

TEST(UserDirsTest, EntriesAreReadAsTheFormatSpellsThem) {
  struct Row {
    const char* text;
    std::optional<std::string> download;  // XDG_DOWNLOAD_DIR with home /home/ana
  };
  // A trailing slash is dropped, but the root stays a single slash. A carriage return at the end
  // of a line, spaces around the equals sign and a comment after the value are tolerated. When a
  // later line is bad, the earlier good one still counts: $HOME/a followed by the relative b gives
  // /home/ana/a.
  const Row rows[] = {
      {"", std::nullopt},
      {R"(XDG_DOWNLOAD_DIR="$HOME/Baixados")", "/home/ana/Baixados"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Baixados\"\r", "/home/ana/Baixados"},
      {R"(XDG_DOWNLOAD_DIR="/srv/recebidos")", "/srv/recebidos"},
      {R"(XDG_DOWNLOAD_DIR="$HOME/Área de trabalho/")", "/home/ana/Área de trabalho"},
      {R"(XDG_DOWNLOAD_DIR="$HOME")", "/home/ana"},
      {R"(XDG_DOWNLOAD_DIR="$HOME/")", "/home/ana"},
      {R"(XDG_DOWNLOAD_DIR="/")", "/"},
      {"  \tXDG_DOWNLOAD_DIR = \"$HOME/x\"  # set by hand", "/home/ana/x"},
      // Shell escapes in the value.
      {R"(XDG_DOWNLOAD_DIR="$HOME/a \"b\" \\ c\$")", "/home/ana/a \"b\" \\ c$"},
      // $HOME counts only at the start, and only as the whole word.
      {R"(XDG_DOWNLOAD_DIR="/srv/$HOME/x")", "/srv/$HOME/x"},
      {R"(XDG_DOWNLOAD_DIR="$HOMEx/y")", std::nullopt},
      {R"(XDG_DOWNLOAD_DIR="${HOME}/y")", std::nullopt},
      // Not the format: relative, unquoted, unterminated, another name, a comment.
      {R"(XDG_DOWNLOAD_DIR="Baixados")", std::nullopt},
      {R"(XDG_DOWNLOAD_DIR="~/Baixados")", std::nullopt},
      {"XDG_DOWNLOAD_DIR=$HOME/Baixados", std::nullopt},
      {R"(XDG_DOWNLOAD_DIR="$HOME/Baixados)", std::nullopt},
      {R"(XDG_DOWNLOADS_DIR="$HOME/Baixados")", std::nullopt},
      {R"(xdg_download_dir="$HOME/Baixados")", std::nullopt},
      {R"(# XDG_DOWNLOAD_DIR="$HOME/Baixados")", std::nullopt},
      {R"(export XDG_DOWNLOAD_DIR="$HOME/Baixados")", std::nullopt},
      // The last line that sets it wins, as when a shell sources the file; a bad one is passed
      // over.
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"", "/home/ana/b"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"b\"", "/home/ana/a"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\nXDG_DOWNLOAD_DIR=\"$HOME/Baixados\"\n",
       "/home/ana/Baixados"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(detail::user_dirs_entry(row.text, "DOWNLOAD", "/home/ana"), row.download);
  }
}

class UserFoldersTest : public ::testing::Test {
 protected:
  // scratch_ has to be declared before home_, because members are initialized in the order of
  // declaration and home_ is taken from it.
  testing::ScratchFolder scratch_{"zunelo-user-dirs"};
  const fs::path home_ = scratch_.path();
};

TEST_F(UserFoldersTest, TheFileIsFoundUnderTheConfigFolderAndReadAtEachQuestion) {
  const std::string home = home_.string();
  // This one lookup is used before and after the file appears and changes, so a different answer
  // can only come from the disk.
  const auto plain = env_of({{"HOME", home}});
  EXPECT_EQ(user_folder(UserFolder::Download, plain), home + "/Downloads");
  EXPECT_EQ(user_folder(UserFolder::Desktop, plain), home + "/Desktop");

  fs::create_directories(home_ / ".config");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the next question reads it.
  std::ofstream(home_ / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Baixados\"\n";
  EXPECT_EQ(user_folder(UserFolder::Download, plain), home + "/Baixados");
  // A file that lacks an entry affects no other folder: Documents still gets its default.
  EXPECT_EQ(user_folder(UserFolder::Documents, plain), home + "/Documents");

  // XDG_CONFIG_HOME moves the file; a relative one is ignored.
  fs::create_directories(home_ / "conf");
  // This second file names a different folder from the first, so each answer shows which of the
  // two was read.
  std::ofstream(home_ / "conf" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Recebidos\"\n";
  EXPECT_EQ(user_folder(UserFolder::Download,
                        env_of({{"HOME", home}, {"XDG_CONFIG_HOME", home + "/conf"}})),
            home + "/Recebidos");
  // The relative conf falls back to .config, hence Baixados. Were it resolved against the home
  // folder, the answer would be Recebidos.
  EXPECT_EQ(
      user_folder(UserFolder::Download, env_of({{"HOME", home}, {"XDG_CONFIG_HOME", "conf"}})),
      home + "/Baixados");

  // The variables the file's lines look like are not read from the environment.
  EXPECT_EQ(user_folder(UserFolder::Download, env_of({{"HOME", home}, {"XDG_DOWNLOAD_DIR", "/x"}})),
            home + "/Baixados");

  // A user-dirs.dirs that is a folder, not a file, is no file.
  fs::remove(home_ / ".config" / "user-dirs.dirs");
  // The file has to be removed first, since a folder cannot be created over it. Opening a folder
  // must then count as having no entries, which brings the default back.
  fs::create_directories(home_ / ".config" / "user-dirs.dirs");
  EXPECT_EQ(user_folder(UserFolder::Download, plain), home + "/Downloads");
}

TEST_F(UserFoldersTest, BaseFoldersTakeAbsoluteVariablesAndOtherwiseTheHomeFolder) {
  struct Row {
    EnvMap vars;
    std::optional<std::string> data, config, cache;
  };
  // An empty, relative or tilde value counts as unset, because only a path that starts with a
  // slash is taken. The same holds for HOME itself, so with HOME set to ana there is no folder to
  // fall back to and the result is empty.
  const Row rows[] = {
      {{{"HOME", "/home/ana"}}, "/home/ana/.local/share", "/home/ana/.config", "/home/ana/.cache"},
      {{{"HOME", "/home/ana"},
        {"XDG_DATA_HOME", "/d"},
        {"XDG_CONFIG_HOME", "/c"},
        {"XDG_CACHE_HOME", "/k"}},
       "/d",
       "/c",
       "/k"},
      {{{"HOME", "/home/ana"},
        {"XDG_DATA_HOME", ""},
        {"XDG_CONFIG_HOME", "c"},
        {"XDG_CACHE_HOME", "~/k"}},
       "/home/ana/.local/share",
       "/home/ana/.config",
       "/home/ana/.cache"},
      // Without a home, only what the variables name.
      {{{"XDG_DATA_HOME", "/d"}}, "/d", std::nullopt, std::nullopt},
      {{{"HOME", "ana"}}, std::nullopt, std::nullopt, std::nullopt},
      {{{"HOME", ""}}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    const auto lookup = env_of(row.vars);
    EXPECT_EQ(base_folder(BaseFolder::Data, lookup), row.data);
    EXPECT_EQ(base_folder(BaseFolder::Config, lookup), row.config);
    EXPECT_EQ(base_folder(BaseFolder::Cache, lookup), row.cache);
  }
  // A config folder alone is not enough: without a home there is nothing to put the default
  // Downloads under.
  EXPECT_EQ(user_folder(UserFolder::Download, env_of({{"XDG_CONFIG_HOME", "/c"}})), std::nullopt);
}

}  // namespace
}  // namespace zunelo
