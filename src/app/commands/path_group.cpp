// The path group: the user's folders and path arithmetic.

#include <boost/json.hpp>
#include <filesystem>
#include <map>
#include <optional>

#include "app/app.hpp"
#include "app/commands/command_args.hpp"
#include "app/commands/command_group.hpp"
#include "app/commands/stock_commands.hpp"
#include "base/user_dirs.hpp"
#include "bridge/call/args.hpp"

namespace zunelo::app {

namespace fs = std::filesystem;
using boost::json::value;

namespace detail {

// Folders of the freedesktop base-directory and user-directory conventions; nullopt for a name
// this program does not know, or without a home folder to find it in.
std::optional<std::string> base_directory(std::string_view name, const std::string& identifier,
                                          const EnvLookup& env) {
  // An unset variable and one holding a relative path count alike: XDG_RUNTIME_DIR=run gives
  // nullopt, while XDG_RUNTIME_DIR=/run/user/1000 is returned as it stands.
  auto absolute = [&](const char* variable) -> std::optional<std::string> {
    auto set = env(variable);
    if (set && set->starts_with('/')) return set;
    return std::nullopt;
  };
  // Temp and Runtime are answered before the home folder is looked up, so both work without one.
  // The standard library reads the process's own environment here, so a substitute env does not
  // change Temp.
  if (name == "Temp") return fs::temp_directory_path().string();
  if (name == "Runtime") return absolute("XDG_RUNTIME_DIR");
  const auto home = home_folder(env);
  // The base_folder results below are dereferenced unchecked, so this return must stay ahead of
  // them.
  if (!home) return std::nullopt;
  const std::map<std::string_view, UserFolder> user_folders = {
      {"Audio", UserFolder::Music},        {"Desktop", UserFolder::Desktop},
      {"Document", UserFolder::Documents}, {"Download", UserFolder::Download},
      {"Picture", UserFolder::Pictures},   {"Public", UserFolder::PublicShare},
      {"Template", UserFolder::Templates}, {"Video", UserFolder::Videos},
  };
  if (auto it = user_folders.find(name); it != user_folders.end())
    return user_folder(it->second, env);
  const std::string data = *base_folder(BaseFolder::Data, env);
  const std::string config = *base_folder(BaseFolder::Config, env);
  const std::string cache = *base_folder(BaseFolder::Cache, env);
  // Built on each call, since the values depend on env and identifier. With data at
  // /home/u/.local/share and the identifier org.example.app, AppLog is
  // /home/u/.local/share/org.example.app/logs.
  const std::map<std::string_view, std::string> dirs = {
      {"Cache", cache},
      {"Config", config},
      {"Data", data},
      {"LocalData", data},
      {"AppConfig", config + "/" + identifier},
      {"AppData", data + "/" + identifier},
      {"AppLocalData", data + "/" + identifier},
      {"AppCache", cache + "/" + identifier},
      {"AppLog", data + "/" + identifier + "/logs"},
      {"Font", data + "/fonts"},
      {"Home", *home},
      {"Executable", absolute("XDG_BIN_HOME").value_or(*home + "/.local/bin")},
  };
  if (auto it = dirs.find(name); it != dirs.end()) return it->second;
  return std::nullopt;
}

// Works on the text alone, without reading the disk, so a/../b becomes b even where a is a
// symbolic link. lexically_normal keeps a trailing slash, which is dropped here: /a/b/../ gives
// /a. The root keeps its slash, and an empty path becomes a single dot.
std::string normalized(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

}  // namespace detail

Service path_group(App& app, std::string_view page_script) {
  // A copy, so that the handler can run on any thread without reaching back into app.
  const std::string identifier = app.config().identifier;
  using detail::normalized;
  Service service = command_group(
      "path", {
                  {"resolve_directory",
                   [identifier](const bridge::Invoke& invoke) -> Result<value> {
                     auto directory = string_arg(invoke, "directory");
                     if (!directory) return std::move(directory).error();
                     auto dir = detail::base_directory(*directory, identifier, process_env);
                     // Covers a name that is not known and a known one without a folder, such as
                     // Runtime with its variable unset.
                     if (!dir) return fail("unknown path");
                     auto sub = bridge::optional_arg(invoke, "path");
                     // The path is optional: when it is missing or not a string, the folder is
                     // returned as found, without normalizing.
                     if (sub && *sub && (*sub)->is_string())
                       return value(normalized(fs::path(*dir) / std::string((*sub)->get_string())));
                     return value(*dir);
                   }},
                  {"resolve",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto paths = paths_arg(invoke);
                     if (!paths) return std::move(paths).error();
                     // Relative parts are taken from the process's current folder. An absolute
                     // part discards what came before it, so /tmp, a, /etc and b give /etc/b.
                     fs::path path = fs::current_path();
                     for (const auto& p : *paths) path /= p;
                     return value(normalized(path));
                   }},
                  {"join",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto paths = paths_arg(invoke);
                     if (!paths) return std::move(paths).error();
                     // Starts empty rather than in the current folder, so relative parts give a
                     // relative result: a, .. and b give b.
                     fs::path path;
                     for (const auto& p : *paths) path /= p;
                     return value(normalized(path));
                   }},
                  {"normalize",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     return value(normalized(*path));
                   }},
                  {"dirname",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     auto parent = fs::path(*path).parent_path();
                     // A bare name such as file.txt has an empty parent and is refused; the root
                     // is its own parent and is returned.
                     if (parent.empty()) return fail("Couldn't get the parent directory");
                     return value(parent.string());
                   }},
                  {"extname",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     auto ext = fs::path(*path).extension().string();
                     // A leading dot alone does not start an extension, so .bashrc is refused.
                     // a.tar.gz gives gz, and a name ending in a dot gives an empty string.
                     if (ext.empty()) return fail("Couldn't get the extension of the file");
                     return value(ext.substr(1));
                   }},
                  {"basename",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     std::string base = fs::path(*path).filename().string();
                     // A trailing slash leaves the filename empty, so the last folder is taken
                     // instead: /a/b/ gives b. The root has no name either way and is refused.
                     if (base.empty()) base = fs::path(*path).parent_path().filename().string();
                     if (base.empty()) return fail("Couldn't get the basename");
                     auto ext = bridge::optional_arg(invoke, "ext");
                     if (ext && *ext && (*ext)->is_string()) {
                       std::string suffix((*ext)->get_string());
                       // The suffix is cut only when something remains: a.txt with the suffix .txt
                       // gives a, but a file named .txt keeps its name.
                       if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix))
                         base.resize(base.size() - suffix.size());
                     }
                     return value(base);
                   }},
                  {"is_absolute",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     return value(fs::path(*path).is_absolute());
                   }},
              });
  service.page_script = std::string(page_script);
  // Reads the configuration and the environment only.
  service.any_thread = true;
  return service;
}

}  // namespace zunelo::app
