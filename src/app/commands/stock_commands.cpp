/*
 * Builds the services that answer a page's stock commands on web views, application data, paths,
 * resources and images. Four of them are tables given to command_group, which runs a handler and
 * turns its Result into an answer; webview_group puts its own callbacks in place and answers from
 * a task posted to the app. The app, image and resources groups meet when given the same
 * ResourceTable: the first two put images in and return ids, the last takes them out.
 */
#include "app/commands/stock_commands.hpp"

#include <boost/json.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/app.hpp"
#include "app/commands/command_group.hpp"
#include "bridge/call/args.hpp"
#include "bridge/names.hpp"

namespace zunelo::app {
namespace fs = std::filesystem;
using boost::json::value;

// Version of the shell code itself, reported by the shell-version command.
constexpr const char* kShellVersion = "0.1.0";

namespace detail {

// A missing member and one of the wrong type fail separately: the first with the bridge's own
// error, the second with one built here from the command and key. Numbers are not converted to
// text.
Result<std::string> string_arg(const bridge::Invoke& invoke, std::string_view key) {
  auto found = bridge::required_arg(invoke, key);
  if (!found) return std::move(found).error();
  if (const auto* text = (*found)->if_string()) return std::string(*text);
  return bridge::arg_error(invoke.command, key, "invalid type: expected a string");
}

// Accepts a whole number from 0 to 4294967295 in either of the two integer kinds of Boost.JSON.
// Floating-point values are refused, even 3.0.
Result<std::uint32_t> rid_arg(const bridge::Invoke& invoke) {
  auto found = bridge::required_arg(invoke, "rid");
  if (!found) return std::move(found).error();
  const auto& v = **found;
  // Checked before the cast, which would otherwise turn 4294967297 into 1, the id of another
  // image.
  if (v.is_uint64() && v.get_uint64() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v.get_uint64());
  if (v.is_int64() && v.get_int64() >= 0 &&
      v.get_int64() <= std::numeric_limits<std::uint32_t>::max())
    return static_cast<std::uint32_t>(v.get_int64());
  return bridge::arg_error(invoke.command, "rid", "invalid value: expected u32");
}

Result<std::vector<std::uint8_t>> bytes_arg(const bridge::Invoke& invoke, std::string_view key) {
  auto found = bridge::required_arg(invoke, key);
  if (!found) return std::move(found).error();
  const auto* array = (*found)->if_array();
  if (!array) return bridge::arg_error(invoke.command, key, "invalid type: expected a sequence");
  std::vector<std::uint8_t> bytes;
  for (const auto& b : *array) {
    // Parsed numbers of this size are held as int64, so one kind is enough. 255 passes; 256, -1
    // and 1.0 refuse the whole sequence.
    if (!b.is_int64() || b.get_int64() < 0 || b.get_int64() > 255)
      return bridge::arg_error(invoke.command, key, "invalid value: expected u8");
    bytes.push_back(static_cast<std::uint8_t>(b.get_int64()));
  }
  return bytes;
}

// An unset or empty variable and one holding a relative path all give `fallback`; only a value
// starting with '/' is used.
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
  // Filled anew on each call from the environment as it is then. With XDG_DATA_HOME=/srv/data and
  // the identifier org.demo, "AppData" gives /srv/data/org.demo and "AppLog" gives
  // /srv/data/org.demo/logs.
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
  // Kept out of the map because it has no default: when XDG_RUNTIME_DIR is unset or relative, the
  // code falls through to nullopt.
  if (name == "Runtime") {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/') return std::string(v);
  }
  if (name == "Executable") return env_or("XDG_BIN_HOME", home + "/.local/bin");
  return std::nullopt;
}

Result<std::vector<std::string>> paths_arg(const bridge::Invoke& invoke) {
  auto found = bridge::required_arg(invoke, "paths");
  if (!found) return std::move(found).error();
  const auto* array = (*found)->if_array();
  if (!array)
    return bridge::arg_error(invoke.command, "paths", "invalid type: expected a sequence");
  std::vector<std::string> paths;
  for (const auto& p : *array) {
    if (!p.is_string())
      return bridge::arg_error(invoke.command, "paths", "invalid type: expected a string");
    paths.emplace_back(p.get_string());
  }
  return paths;
}

// Works on the text alone: no file has to exist and links are not resolved, so "link/../x" becomes
// "x" wherever the link points. A slash left at the end is cut, "a/b/" to "a/b", unless it is the
// whole path.
std::string normalized(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

}  // namespace detail

// Takes only the name from command_group and replaces both callbacks, since these commands need
// the App and a label and answer later, from a posted task. They return plain values, so they have
// no way to give back an error text.
Service webview_group(App& app) {
  Service service = command_group("webview", {});
  // One table for the whole program. Its functions capture nothing and get the App as a parameter,
  // so the table is not tied to the first App it meets.
  static const std::map<std::string, std::function<value(App&, const std::string&)>, std::less<>>
      table = {
          {"get_all_webviews",
           [](App& app, const std::string&) -> value {
             boost::json::array all;
             // Each window counts as one web view with the window's own label, so both members are
             // the same.
             for (const auto& label : app.window_labels())
               all.push_back(boost::json::object{{"label", label}, {"windowLabel", label}});
             return all;
           }},
          // The web view fills its window.
          {"webview_position",
           [](App&, const std::string&) -> value {
             return boost::json::object{{"x", 0}, {"y", 0}};
           }},
          {"webview_size",
           [](App& app, const std::string& label) -> value {
             auto id = app.window_id(label);
             // A label without a window gives null, and the backend is not asked.
             if (!id) return nullptr;
             auto r = app.backend()->inner_rect(*id);
             // Rounded to whole numbers, halves away from zero: 800.5 becomes 801.
             return boost::json::object{{"width", std::lround(r.width)},
                                        {"height", std::lround(r.height)}};
           }},
          // Developer tools stay off in this program.
          {"internal_toggle_devtools", [](App&, const std::string&) -> value { return nullptr; }},
      };
  service.handles = [](std::string_view command) { return table.contains(command); };
  service.handle = [&app](bridge::Invoke invoke) {
    // The call is moved into the posted task, which keeps it alive until the answer is sent. `app`
    // is held by reference and must outlive the service and its tasks.
    app.post([&app, invoke = std::move(invoke)] {
      std::string label = invoke.webview.webview_label;
      // The caller's own label stands unless `label` is a string; a lookup error or another type
      // is ignored, not reported.
      if (auto arg = bridge::optional_arg(invoke, "label"); arg && *arg && (*arg)->is_string())
        label = std::string((*arg)->get_string());
      // at() would throw on an unknown command, so this counts on `handles` having been asked
      // first.
      invoke.respond(bridge::InvokeResponse::json(table.at(invoke.command)(app, label)));
    });
  };
  return service;
}

// The handlers answer from copies made while the group is built and do not go back to the
// configuration. A missing version or product name is filled in here, so the page gets a string in
// either case.
Service app_group(App& app, std::shared_ptr<ResourceTable> resources) {
  const Config& config = app.config();
  const std::string version = config.version.value_or("1.2.0");
  const std::string name = config.product_name.value_or("Zunelo");
  const std::string identifier = config.identifier;
  const Icon icon = app.context().default_window_icon;
  return command_group(
      "app",
      {
          {"version", [version](const bridge::Invoke&) -> Result<value> { return value(version); }},
          {"name", [name](const bridge::Invoke&) -> Result<value> { return value(name); }},
          {"identifier",
           [identifier](const bridge::Invoke&) -> Result<value> { return value(identifier); }},
          {bridge::names::kShellVersionCommand,
           [](const bridge::Invoke&) -> Result<value> { return value(kShellVersion); }},
          // Not installed from a recognised bundle format.
          {"bundle_type", [](const bridge::Invoke&) -> Result<value> { return value(nullptr); }},
          {"default_window_icon",
           [resources, icon](const bridge::Invoke&) -> Result<value> {
             if (icon.rgba.empty()) return value(nullptr);
             // Asking twice gives two ids for the same picture, and each has to be closed on its
             // own.
             return value(
                 resources->add({{icon.rgba.begin(), icon.rgba.end()}, icon.width, icon.height}));
           }},
      });
}

Service path_group(App& app, std::string_view page_script) {
  const std::string identifier = app.config().identifier;
  using detail::normalized;
  Service service = command_group(
      "path", {
                  {"resolve_directory",
                   [identifier](const bridge::Invoke& invoke) -> Result<value> {
                     auto directory = detail::string_arg(invoke, "directory");
                     if (!directory) return std::move(directory).error();
                     auto dir = detail::base_directory(*directory, identifier);
                     if (!dir) return fail("unknown path");
                     auto sub = bridge::optional_arg(invoke, "path");
                     // A missing `path`, or one that is not a string, is no error: the folder is
                     // returned as found. With a string, /srv/data and "a/../b" give /srv/data/b.
                     if (sub && *sub && (*sub)->is_string())
                       return value(normalized(fs::path(*dir) / std::string((*sub)->get_string())));
                     return value(*dir);
                   }},
                  {"resolve",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto paths = detail::paths_arg(invoke);
                     if (!paths) return std::move(paths).error();
                     // Starting from the process's current folder makes the answer absolute. An
                     // absolute part discards what came before it: ["a", "/b"] gives "/b".
                     fs::path path = fs::current_path();
                     for (const auto& p : *paths) path /= p;
                     return value(normalized(path));
                   }},
                  {"join",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto paths = detail::paths_arg(invoke);
                     if (!paths) return std::move(paths).error();
                     // Without a starting folder relative parts give a relative answer: ["a",
                     // "./b"] becomes "a/b", and an empty list becomes ".".
                     fs::path path;
                     for (const auto& p : *paths) path /= p;
                     return value(normalized(path));
                   }},
                  {"normalize",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = detail::string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     return value(normalized(*path));
                   }},
                  {"dirname",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = detail::string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     auto parent = fs::path(*path).parent_path();
                     // A single relative name such as "a" has no parent in its text and fails;
                     // "a/b" gives "a".
                     if (parent.empty()) return fail("Couldn't get the parent directory");
                     return value(parent.string());
                   }},
                  {"extname",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = detail::string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     auto ext = fs::path(*path).extension().string();
                     // A leading dot does not begin an extension, so ".profile" fails here, while
                     // "x.tar.gz" gives ".gz" and, without the dot, "gz".
                     if (ext.empty()) return fail("Couldn't get the extension of the file");
                     return value(ext.substr(1));
                   }},
                  {"basename",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = detail::string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     std::string base = fs::path(*path).filename().string();
                     // filename() is empty after a trailing slash; for "a/b/" the parent is "a/b",
                     // whose last part is "b".
                     if (base.empty()) base = fs::path(*path).parent_path().filename().string();
                     if (base.empty()) return fail("Couldn't get the basename");
                     auto ext = bridge::optional_arg(invoke, "ext");
                     if (ext && *ext && (*ext)->is_string()) {
                       std::string suffix((*ext)->get_string());
                       // A suffix equal to the whole name is kept, so the name is not cut to
                       // nothing. The match is by text, dot or not: "notes.txt" with "txt" gives
                       // "notes.".
                       if (!suffix.empty() && base.size() > suffix.size() && base.ends_with(suffix))
                         base.resize(base.size() - suffix.size());
                     }
                     return value(base);
                   }},
                  {"is_absolute",
                   [](const bridge::Invoke& invoke) -> Result<value> {
                     auto path = detail::string_arg(invoke, "path");
                     if (!path) return std::move(path).error();
                     return value(fs::path(*path).is_absolute());
                   }},
              });
  service.page_script = std::string(page_script);
  return service;
}

Service resources_group(std::shared_ptr<ResourceTable> resources) {
  return command_group("resources",
                       {{"close", [resources](const bridge::Invoke& invoke) -> Result<value> {
                           auto rid = detail::rid_arg(invoke);
                           if (!rid) return std::move(rid).error();
                           // An id that is unknown or already closed is not reported; the answer
                           // is null either way.
                           resources->close(*rid);
                           return value(nullptr);
                         }}});
}

namespace {

// On failure the table is unchanged, so an id is handed out only for a decoded image.
Result<value> add_decoded(App& app, ResourceTable& resources, std::string_view encoded) {
  if (!app.backend()) return fail("unsupported image format");
  auto image = app.backend()->decode_image(encoded);
  if (!image) return std::move(image).error();
  return value(resources.add({std::move(image->rgba), image->width, image->height}));
}

}  // namespace

// Images come in as raw pixels, encoded bytes or a file path and are all held as RGBA; pages then
// name them by id. Only the two decoding commands need the app, which they hold by reference.
Service image_group(App& app, std::shared_ptr<ResourceTable> resources) {
  return command_group(
      "image",
      {
          {"new",
           [resources](const bridge::Invoke& invoke) -> Result<value> {
             auto rgba = detail::bytes_arg(invoke, "rgba");
             if (!rgba) return std::move(rgba).error();
             auto width = bridge::required_arg(invoke, "width");
             auto height = bridge::required_arg(invoke, "height");
             if (!width) return std::move(width).error();
             if (!height) return std::move(height).error();
             if (!(*width)->is_int64() || !(*height)->is_int64() || (*width)->get_int64() < 0 ||
                 (*height)->get_int64() < 0)
               return bridge::arg_error(invoke.command, "width", "invalid value: expected u32");
             const auto w = static_cast<std::uint32_t>((*width)->get_int64());
             const auto h = static_cast<std::uint32_t>((*height)->get_int64());
             // Four bytes per pixel: 16 x 16 needs 1024 bytes.
             if (std::uint64_t(w) * h * 4 != rgba->size())
               return fail("invalid image: {} bytes for {} x {} RGBA", rgba->size(), w, h);
             return value(resources->add({std::move(*rgba), w, h}));
           }},
          // Encoded images are decoded by the platform's image loaders.
          {"from_bytes",
           [&app, resources](const bridge::Invoke& invoke) -> Result<value> {
             auto bytes = detail::bytes_arg(invoke, "bytes");
             if (!bytes) return std::move(bytes).error();
             // The decoder takes characters, so the bytes are viewed as such in place; `bytes`
             // lives until the call returns.
             return add_decoded(
                 app, *resources,
                 std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
           }},
          {"from_path",
           [&app, resources](const bridge::Invoke& invoke) -> Result<value> {
             auto path = detail::string_arg(invoke, "path");
             if (!path) return std::move(path).error();
             std::ifstream file(*path, std::ios::binary);
             if (!file) return fail("failed to read image {}: {}", *path, std::strerror(errno));
             std::ostringstream content;
             content << file.rdbuf();
             return add_decoded(app, *resources, content.str());
           }},
          {"rgba",
           [resources](const bridge::Invoke& invoke) -> Result<value> {
             auto rid = detail::rid_arg(invoke);
             if (!rid) return std::move(rid).error();
             // This is a copy taken under the table's lock, so a close() meanwhile does not affect
             // it.
             auto image = resources->image(*rid);
             if (!image) return fail("resource id {} is invalid", *rid);
             // The pixels go out as one flat array, four numbers each, the form that `new` takes
             // as `rgba`.
             boost::json::array bytes(image->rgba.begin(), image->rgba.end());
             return value(std::move(bytes));
           }},
          {"size",
           [resources](const bridge::Invoke& invoke) -> Result<value> {
             auto rid = detail::rid_arg(invoke);
             if (!rid) return std::move(rid).error();
             auto image = resources->image(*rid);
             if (!image) return fail("resource id {} is invalid", *rid);
             return value(boost::json::object{{"width", image->width}, {"height", image->height}});
           }},
      });
}

}  // namespace zunelo::app
