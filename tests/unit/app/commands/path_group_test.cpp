// The path group's folders: the base directories and the user directories the desktop names in
// user-dirs.dirs, from a home folder laid out for each case.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/commands/stock_commands.hpp"
#include "support/group_call.hpp"
#include "support/invoke_response_printer.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_folder.hpp"

namespace zunelo::app {
namespace {

namespace fs = std::filesystem;
using bridge::InvokeResponse;

// What a Portuguese desktop writes (xdg-user-dirs-update in pt_BR).
constexpr const char* kPortuguese = R"(# This file is written by xdg-user-dirs-update
# If you want to change or add directories, just edit the line you're
# interested in. All local changes will be retained on the next run.
XDG_DESKTOP_DIR="$HOME/Área de trabalho"
XDG_DOWNLOAD_DIR="$HOME/Baixados"
XDG_TEMPLATES_DIR="$HOME/Modelos"
XDG_PUBLICSHARE_DIR="$HOME/Público"
XDG_DOCUMENTS_DIR="$HOME/Documentos"
XDG_MUSIC_DIR="$HOME/Músicas"
XDG_PICTURES_DIR="$HOME/Imagens"
XDG_VIDEOS_DIR="$HOME/Vídeos"
)";

// Every case runs with HOME set to a scratch folder of its own, which holds an empty .config at
// the start. What a case writes to user-dirs.dirs or sets through env_ therefore decides the
// folders it gets back.
class PathGroupTest : public testing::GroupCallTest {
 protected:
  PathGroupTest()
      : GroupCallTest([](App& app) { return path_group(app, ""); }, testing::Answered::AnyTime) {
    fs::create_directories(home_ / ".config");
    env_.set("HOME", home_.string());
    // Unset first, because a value exported by the session running the tests would otherwise show
    // up in the answers; a developer's own XDG_DATA_HOME, for one, would move Data away from
    // .local/share.
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "XDG_BIN_HOME",
          "XDG_DOWNLOAD_DIR", "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR", "XDG_PICTURES_DIR"})
      env_.set(name, std::nullopt);
  }

  // The folder is created first because an ofstream does not make missing parents: it would fail
  // without a word and leave the case running with no file. Writing again replaces the earlier
  // text.
  void write_user_dirs(const fs::path& config, const std::string& text) {
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << text;
  }

  // The folder resolve_directory answers, or its refusal.
  InvokeResponse folder(const std::string& name) {
    return call("main", "resolve_directory",
                boost::json::serialize(boost::json::object{{"directory", name}}));
  }
  // An empty name means the home folder itself and is handled apart, since joining an empty path
  // adds a separator: /tmp/h would become /tmp/h/ and no longer compare equal.
  InvokeResponse in_home(const std::string& relative) {
    return InvokeResponse::json(
        boost::json::value(relative.empty() ? home_.string() : (home_ / relative).string()));
  }

  // Members are initialised in the order declared, so scratch_ has to stay ahead of home_, which
  // takes its path from it.
  testing::ScratchFolder scratch_{"zunelo-paths"};
  const fs::path home_ = scratch_.path();
  testing::ScopedEnv env_;
};

TEST_F(PathGroupTest, UserFoldersAreTheOnesTheDesktopNamesInItsLanguage) {
  write_user_dirs(home_ / ".config", kPortuguese);
  // Keys are the names a page sends, values the folders under home. Some differ from the variable
  // that feeds them: Audio is answered from XDG_MUSIC_DIR and Public from XDG_PUBLICSHARE_DIR.
  const std::map<std::string, std::string> expected = {
      {"Desktop", "Área de trabalho"}, {"Document", "Documentos"}, {"Download", "Baixados"},
      {"Picture", "Imagens"},          {"Audio", "Músicas"},       {"Video", "Vídeos"},
      {"Public", "Público"},           {"Template", "Modelos"},
  };
  // Variables a session does not export must not overrule the file.
  env_.set("XDG_DOCUMENTS_DIR", "/elsewhere/Documents");
  for (const auto& [name, relative] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(folder(name), in_home(relative));
  }
}

TEST_F(PathGroupTest, EachUserFolderFollowsItsEntryAndFallsBackToItsUsualName) {
  // Two folders are asked for in each row, so that changing one entry also shows the other keeping
  // its usual name: with only the download entry present, Document still answers Documents.
  struct Row {
    const char* case_name;
    std::optional<std::string> user_dirs;  // nullopt: no file
    const char* config_home;               // XDG_CONFIG_HOME relative to home; null: unset
    std::string download, document;        // relative to home, or absolute
  };
  // A trailing slash is dropped from the answer, so "/srv/docs/" comes back as /srv/docs and
  // "$HOME/" as the bare home folder, written here as an empty string. A value without quotes, or
  // one starting with ~, counts as no entry at all.
  const Row rows[] = {
      {"no file", std::nullopt, nullptr, "Downloads", "Documents"},
      {"a renamed download folder", R"(XDG_DOWNLOAD_DIR="$HOME/Baixados")", nullptr, "Baixados",
       "Documents"},
      {"the file under XDG_CONFIG_HOME", R"(XDG_DOWNLOAD_DIR="$HOME/Baixados")", "conf", "Baixados",
       "Documents"},
      {"absolute entries", "XDG_DOWNLOAD_DIR=\"/srv/recebidos\"\nXDG_DOCUMENTS_DIR=\"/srv/docs/\"",
       nullptr, "/srv/recebidos", "/srv/docs"},
      {"a disabled folder is the home folder", R"(XDG_DOWNLOAD_DIR="$HOME/")", nullptr, "",
       "Documents"},
      {"an entry the format does not allow is passed over",
       "XDG_DOWNLOAD_DIR=Baixados\nXDG_DOCUMENTS_DIR=\"~/Docs\"", nullptr, "Downloads",
       "Documents"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.case_name);
    // Both places the file can be in are emptied, or a row would read what an earlier one left. It
    // also means that the XDG_CONFIG_HOME row has its file under conf alone, so finding Baixados
    // proves the variable was followed.
    fs::remove_all(home_ / ".config");
    fs::remove_all(home_ / "conf");
    const fs::path config = row.config_home ? home_ / row.config_home : home_ / ".config";
    env_.set("XDG_CONFIG_HOME",
             row.config_home ? std::optional<std::string>(config.string()) : std::nullopt);
    if (row.user_dirs) write_user_dirs(config, *row.user_dirs);
    // A leading slash marks an expected folder as absolute; anything else is taken from home.
    auto expect = [&](const std::string& where) {
      return where.starts_with('/') ? InvokeResponse::json(boost::json::value(where))
                                    : in_home(where);
    };
    EXPECT_EQ(folder("Download"), expect(row.download));
    EXPECT_EQ(folder("Document"), expect(row.document));
  }
}

TEST_F(PathGroupTest, BaseFoldersFollowTheXdgVariablesWhenAbsolute) {
  struct Row {
    std::map<std::string, std::string> env;
    std::map<std::string, std::string> expected;  // relative to home, or absolute
  };
  // Taken from the configuration the app runs with, so the App folders below follow the identifier
  // if it changes.
  const std::string id = app_.config().identifier;
  // Logs and fonts hang off the data folder, so XDG_DATA_HOME=/d alone moves them to /d/<id>/logs
  // and /d/fonts. In the last row an empty value is passed over just as a relative one is.
  const Row rows[] = {
      {{},
       {{"Data", ".local/share"},
        {"LocalData", ".local/share"},
        {"Config", ".config"},
        {"Cache", ".cache"},
        {"AppData", ".local/share/" + id},
        {"AppLocalData", ".local/share/" + id},
        {"AppConfig", ".config/" + id},
        {"AppCache", ".cache/" + id},
        {"AppLog", ".local/share/" + id + "/logs"},
        {"Font", ".local/share/fonts"},
        {"Executable", ".local/bin"},
        {"Home", ""}}},
      {{{"XDG_DATA_HOME", "/d"},
        {"XDG_CONFIG_HOME", "/c"},
        {"XDG_CACHE_HOME", "/k"},
        {"XDG_BIN_HOME", "/b"},
        {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       {{"Data", "/d"},
        {"Config", "/c"},
        {"Cache", "/k"},
        {"AppData", "/d/" + id},
        {"AppLog", "/d/" + id + "/logs"},
        {"Font", "/d/fonts"},
        {"Executable", "/b"},
        {"Runtime", "/run/user/1000"}}},
      // Relative values are not folders of the conventions: they are ignored.
      {{{"XDG_DATA_HOME", "d"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", "./k"}},
       {{"Data", ".local/share"}, {"Config", ".config"}, {"Cache", ".cache"}}},
  };
  for (const auto& row : rows) {
    for (const auto& [name, value] : row.env) env_.set(name, value);
    for (const auto& [name, where] : row.expected) {
      SCOPED_TRACE(name);
      EXPECT_EQ(folder(name), where.starts_with('/')
                                  ? InvokeResponse::json(boost::json::value(where))
                                  : in_home(where));
    }
    // Puts back the unset state the constructor made, so that the /d of the second row cannot
    // reach the third, where only a fallback to .local/share is right.
    for (const auto& [name, value] : row.env) env_.set(name, std::nullopt);
  }
}

TEST_F(PathGroupTest, UnknownOrUnfindableFoldersAreRefused) {
  // Runtime has no usual place to fall back on: with XDG_RUNTIME_DIR unset it is refused, where
  // Data or Cache would still answer. The lower-case download shows that names are matched by
  // exact case.
  EXPECT_EQ(folder("Runtime"), InvokeResponse::error("unknown path"));
  EXPECT_EQ(folder("Resource"), InvokeResponse::error("unknown path"));
  EXPECT_EQ(folder("download"), InvokeResponse::error("unknown path"));
  // Without HOME there is nothing to build Downloads on, so the call is refused rather than
  // answered with a relative path. Temp does not hang off the home folder and still answers.
  env_.set("HOME", std::nullopt);
  EXPECT_EQ(folder("Download"), InvokeResponse::error("unknown path"));
  EXPECT_EQ(folder("Temp"),
            InvokeResponse::json(boost::json::value(fs::temp_directory_path().string())));
}

TEST_F(PathGroupTest, ASubPathIsJoinedAndNormalised) {
  write_user_dirs(home_ / ".config", R"(XDG_DOWNLOAD_DIR="$HOME/Baixados")");
  // The case makes neither relatorios nor the file, so the ".." is resolved on the text alone and
  // the result need not exist.
  EXPECT_EQ(call("main", "resolve_directory",
                 R"({"directory":"Download","path":"relatorios/../março.csv"})"),
            in_home("Baixados/março.csv"));
}

}  // namespace
}  // namespace zunelo::app
