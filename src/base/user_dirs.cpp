/*
 * Finds the home, base and user folders from the environment lookup it is given and, for user
 * folders, from the text of user-dirs.dirs. user_folder takes the home first, gets the config
 * folder from base_folder, reads the file there and lets detail::user_dirs_entry pick the value
 * line by line. Each step that yields nothing falls through to the next source, and only a missing
 * home ends in nullopt.
 */
#include "base/user_dirs.hpp"

#include <fstream>
#include <sstream>

namespace zunelo {
namespace {

// An empty value counts as unset; it is tested before front(), which must not be called on an
// empty string.
bool is_absolute(const std::optional<std::string>& path) {
  return path && !path->empty() && path->front() == '/';
}

struct UserFolderName {
  std::string_view key;    // XDG_{key}_DIR
  std::string_view usual;  // in the home folder, when the file names none
};

UserFolderName names_of(UserFolder folder) {
  switch (folder) {
    case UserFolder::Desktop:
      return {"DESKTOP", "Desktop"};
    case UserFolder::Download:
      return {"DOWNLOAD", "Downloads"};
    case UserFolder::Templates:
      return {"TEMPLATES", "Templates"};
    case UserFolder::PublicShare:
      return {"PUBLICSHARE", "Public"};
    case UserFolder::Documents:
      return {"DOCUMENTS", "Documents"};
    case UserFolder::Music:
      return {"MUSIC", "Music"};
    case UserFolder::Pictures:
      return {"PICTURES", "Pictures"};
    case UserFolder::Videos:
      return {"VIDEOS", "Videos"};
  }
  // Reached only by a value that is no enumerator, such as one made by a cast.
  return {"DOWNLOAD", "Downloads"};
}

void skip_blanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// Consumes the prefix only on a match and otherwise leaves `text` as it was, so calls can be
// chained with || and stop at the first part that differs.
bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// The value of one line if it sets XDG_{name}_DIR as the format allows.
std::optional<std::string> line_value(std::string_view line, std::string_view name,
                                      std::string_view home) {
  skip_blanks(line);
  // A comment line starting with "#" already fails at "XDG_". The name must be followed directly
  // by "_DIR", so a longer key that merely begins with it is not taken.
  if (!take(line, "XDG_") || !take(line, name) || !take(line, "_DIR")) return std::nullopt;
  skip_blanks(line);
  if (!take(line, "=")) return std::nullopt;
  skip_blanks(line);
  if (!take(line, "\"")) return std::nullopt;
  std::string value;
  bool closed = false;
  while (!line.empty()) {
    const char c = line.front();
    line.remove_prefix(1);
    if (c == '"') {
      closed = true;
      break;
    }
    // The escaped character is added as it is, so \" does not end the value. A backslash at the
    // very end of the line is kept, but the value is then unclosed and refused below.
    if (c == '\\' && !line.empty()) {
      value += line.front();
      line.remove_prefix(1);
      continue;
    }
    value += c;
  }
  if (!closed) return std::nullopt;
  std::string path;
  // With home "/home/ana", "$HOME/Docs/" becomes "/home/ana/Docs" once the trailing slash is cut.
  // "$HOMES/x" fails the check after the prefix; `value` itself is untouched, starts with "$" and
  // so is refused as not absolute.
  if (std::string_view rest = value; take(rest, "$HOME") && (rest.empty() || rest.front() == '/'))
    path = std::string(home) + std::string(rest);
  else if (value.starts_with('/'))
    path = value;
  else
    return std::nullopt;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

namespace detail {

std::optional<std::string> user_dirs_entry(std::string_view text, std::string_view name,
                                           std::string_view home) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a final newline `end` is npos, and npos + 1 would wrap to 0 and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A malformed later line gives nullopt and leaves an earlier value standing.
    if (auto value = line_value(line, name, home)) found = std::move(value);
  }
  return found;
}

}  // namespace detail

std::optional<std::string> home_folder(const EnvLookup& env) {
  auto home = env("HOME");
  if (!is_absolute(home)) return std::nullopt;
  return home;
}

std::optional<std::string> base_folder(BaseFolder folder, const EnvLookup& env) {
  const char* variable = folder == BaseFolder::Data     ? "XDG_DATA_HOME"
                         : folder == BaseFolder::Config ? "XDG_CONFIG_HOME"
                                                        : "XDG_CACHE_HOME";
  // Tried before the home, so an absolute variable gives an answer even when HOME is unset.
  if (auto set = env(variable); is_absolute(set)) return set;
  auto home = home_folder(env);
  if (!home) return std::nullopt;
  const char* under = folder == BaseFolder::Data     ? "/.local/share"
                      : folder == BaseFolder::Config ? "/.config"
                                                     : "/.cache";
  return *home + under;
}

std::optional<std::string> user_folder(UserFolder folder, const EnvLookup& env) {
  // Needed even if the file names an absolute path, because both "$HOME" entries and the fallback
  // build on it.
  auto home = home_folder(env);
  if (!home) return std::nullopt;
  const auto names = names_of(folder);
  if (auto config = base_folder(BaseFolder::Config, env)) {
    // A file that cannot be opened leaves `text` empty, which holds no entry, so the usual name is
    // used.
    std::ifstream file(*config + "/user-dirs.dirs", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    if (auto set = detail::user_dirs_entry(text.str(), names.key, *home)) return set;
  }
  return *home + "/" + std::string(names.usual);
}

}  // namespace zunelo
