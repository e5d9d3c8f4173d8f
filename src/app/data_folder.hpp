#pragma once
// The browser profile's data folder: $XDG_DATA_HOME/<identifier>, by default
// ~/.local/share/<identifier>, created with its parents.

#include <string>
#include <string_view>

#include "app/locale.hpp"
#include "base/result.hpp"

namespace zunelo::app {

// Where the profile of `identifier` lives, from the environment.
Result<std::string> data_folder_path(std::string_view identifier, const EnvLookup& env);

// Creates the folder and its parents; the error names the folder and the system's reason.
Result<void> ensure_folder(const std::string& path);

// Writes a small probe file in the folder and removes it, so that a read-only or full disk
// stops start-up with a report instead of running without a profile the engine can keep.
Result<void> probe_writable(const std::string& folder);

// Records that the web view `label` uses `folder` (the table of folders in use).
void note_folder_in_use(const std::string& folder, const std::string& label);

}  // namespace zunelo::app
