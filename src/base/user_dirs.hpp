#pragma once
// The user's folders by the freedesktop conventions: the base directories ($XDG_DATA_HOME,
// $XDG_CONFIG_HOME, $XDG_CACHE_HOME) and the user directories (Download, Documents, ...) named
// in $XDG_CONFIG_HOME/user-dirs.dirs, which the desktop writes in the user's language
// ("Transferências", "Área de trabalho"). Everything that names one of these folders (the data
// folder, the page's path commands, downloads) asks here, so they never disagree.
//
// The file is read at each question, not cached: a folder the user moves while the program runs
// is where the next download goes.

#include <optional>
#include <string>
#include <string_view>

#include "base/env.hpp"

namespace zunelo {

// $HOME, when it is an absolute path.
std::optional<std::string> home_folder(const EnvLookup& env);

enum class BaseFolder { Data, Config, Cache };
// $XDG_DATA_HOME, $XDG_CONFIG_HOME or $XDG_CACHE_HOME when set to an absolute path (a relative
// one is ignored), otherwise ~/.local/share, ~/.config or ~/.cache. Nullopt without a home.
std::optional<std::string> base_folder(BaseFolder folder, const EnvLookup& env);

enum class UserFolder {
  Desktop,
  Download,
  Templates,
  PublicShare,
  Documents,
  Music,
  Pictures,
  Videos
};
// The folder user-dirs.dirs names for it. A missing file or entry, or one the file does not
// spell as the format allows, gives the folder's usual name in the home folder (~/Downloads):
// where the desktop would make it. Nullopt without a home.
std::optional<std::string> user_folder(UserFolder folder, const EnvLookup& env);

namespace detail {
// The value user-dirs.dirs text gives XDG_{name}_DIR ("DOWNLOAD"): the last well-formed line
// for it wins, as when a shell sources the file. A value is "$HOME/path" (or "$HOME" alone) or
// "/path", in double quotes, with backslash escapes; $HOME counts only at its start.
std::optional<std::string> user_dirs_entry(std::string_view text, std::string_view name,
                                           std::string_view home);
}  // namespace detail

}  // namespace zunelo
