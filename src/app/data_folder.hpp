#pragma once
// The browser profile's data folder: $XDG_DATA_HOME/<identifier>, by default
// ~/.local/share/<identifier>, created with its parents. It holds the login: it is the user's
// alone.

#include <string>
#include <string_view>
#include <vector>

#include "base/env.hpp"
#include "base/result.hpp"

namespace zunelo::app {

// Where the profile of `identifier` lives, from the environment.
Result<std::string> data_folder_path(std::string_view identifier, const EnvLookup& env);

inline constexpr unsigned kPrivateFolderMode = 0700;

// Creates the folder and its missing parents for the user alone (kPrivateFolderMode); one that
// exists is left as it is. The error names the folder and the system's reason.
Result<void> ensure_folder(const std::string& path);

// Makes an existing profile the user's alone: the folder becomes kPrivateFolderMode, and group
// and others lose every access to what is in it, at any depth. Links are never followed, so
// nothing outside the folder changes; what cannot be changed (another owner's) is passed over.
void make_private(const std::string& folder);

// Writes a small probe file in the folder and removes it, so that a read-only or full disk
// stops start-up with a report instead of running without a profile the engine can keep.
Result<void> probe_writable(const std::string& folder);

// Records that a web view uses `folder`, so that it is made private again at exit.
void note_folder_in_use(const std::string& folder);
// Every folder recorded so far.
std::vector<std::string> folders_in_use();

}  // namespace zunelo::app
