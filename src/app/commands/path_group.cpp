// The path group: the user's folders and path arithmetic.

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "app/app.hpp"
#include "app/commands/command_args.hpp"
#include "app/commands/command_group.hpp"
#include "app/commands/stock_commands.hpp"
#include "bridge/call/args.hpp"

namespace zunelo::app {

namespace fs = std::filesystem;
using boost::json::value;

namespace detail {

std::string env_or(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : fallback;
}

// Folders of the freedesktop base-directory and user-directory conventions.
std::optional<std::string> base_directory(std::string_view name, const std::string& identifier) {
  const std::string home = env_or("HOME", "/");
  const std::string data = env_or("XDG_DATA_HOME", home + "/.local/share");
  const std::string config = env_or("XDG_CONFIG_HOME", home + "/.config");
  const std::string cache = env_or("XDG_CACHE_HOME", home + "/.cache");
  const std::map<std::string_view, std::string> dirs = {
      {"Audio", env_or("XDG_MUSIC_DIR", home + "/Music")},
      {"Cache", cache},
      {"Config", config},
      {"Data", data},
      {"LocalData", data},
      {"Document", env_or("XDG_DOCUMENTS_DIR", home + "/Documents")},
      {"Download", env_or("XDG_DOWNLOAD_DIR", home + "/Downloads")},
      {"Picture", env_or("XDG_PICTURES_DIR", home + "/Pictures")},
      {"Public", env_or("XDG_PUBLICSHARE_DIR", home + "/Public")},
      {"Video", env_or("XDG_VIDEOS_DIR", home + "/Videos")},
      {"Temp", fs::temp_directory_path().string()},
      {"AppConfig", config + "/" + identifier},
      {"AppData", data + "/" + identifier},
      {"AppLocalData", data + "/" + identifier},
      {"AppCache", cache + "/" + identifier},
      {"AppLog", data + "/" + identifier + "/logs"},
      {"Desktop", env_or("XDG_DESKTOP_DIR", home + "/Desktop")},
      {"Font", data + "/fonts"},
      {"Home", home},
      {"Template", env_or("XDG_TEMPLATES_DIR", home + "/Templates")},
  };
  auto it = dirs.find(name);
  if (it != dirs.end()) return it->second;
  if (name == "Runtime") {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/') return std::string(v);
  }
  if (name == "Executable") return env_or("XDG_BIN_HOME", home + "/.local/bin");
  return std::nullopt;
}

std::string normalized(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

}  // namespace detail

Service path_group(App& app, std::string_view page_script) {
  const std::string identifier = app.config().identifier;
  using detail::normalized;
  Service service = command_group(
      "path", {
                  {"resolve_directory",
                   [identifier](const bridge::Invoke& invoke) -> Result<value> {
                     auto directory = string_arg(invoke, "directory");
                     if (!directory) return std::move(directory).error();
                     auto dir = detail::base_directory(*directory, identifier);
                     if (!dir) return fail("unknown path");
                     auto sub = bridge::optional_arg(invoke, "path");
                     if (sub && *sub && (*sub)->is_string())
                       return value(normalized(fs::path(*dir) / std::string((*sub)->get_string())));
                     return value(*dir);
                   }},
                  {"resolve",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto paths = paths_arg(invoke);
                     if (!paths) return std::move(paths).error();
                     fs::path path = fs::current_path();
                     for (const auto& p : *paths) path /= p;
                     return value(normalized(path));
                   }},
                  {"join",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto paths = paths_arg(invoke);
                     if (!paths) return std::move(paths).error();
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
                     if (parent.empty()) return fail("Couldn't get the parent directory");
                     return value(parent.string());
                   }},
                  {"extname",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     auto ext = fs::path(*path).extension().string();
                     if (ext.empty()) return fail("Couldn't get the extension of the file");
                     return value(ext.substr(1));
                   }},
                  {"basename",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     std::string base = fs::path(*path).filename().string();
                     if (base.empty()) base = fs::path(*path).parent_path().filename().string();
                     if (base.empty()) return fail("Couldn't get the basename");
                     auto ext = bridge::optional_arg(invoke, "ext");
                     if (ext && *ext && (*ext)->is_string()) {
                       std::string suffix((*ext)->get_string());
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
  return service;
}

}  // namespace zunelo::app
