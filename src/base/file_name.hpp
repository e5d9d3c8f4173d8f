#pragma once
// Names for files the program saves on the user's behalf (downloads): safe to create in a
// folder, and numbered so that nothing already there is overwritten.

#include <cstddef>
#include <string>
#include <string_view>

namespace zunelo {

// The longest name we give a saved file, in bytes. File systems take 255 (NAME_MAX), but while
// the transfer runs the engine writes the file under the name followed by ".wkdownload", 11
// bytes more, and fails the download when that does not fit.
inline constexpr std::size_t kMaxSavedName = 255 - 11;

// A plain file name from the name a server suggested: only the last path component, with
// control characters replaced, without the leading dots that would hide it or the trailing
// dots and blanks, cut to kMaxSavedName bytes at a character boundary keeping the extension;
// `fallback` when nothing usable is left.
std::string safe_file_name(std::string_view suggested, std::string_view fallback = "download");

// Candidate number `n` for `name` when the name is taken: 0 gives the name itself, then
// "relatorio (1).csv", "relatorio (2).csv"...; a double extension such as ".tar.gz" stays
// whole. Expects a name from safe_file_name and keeps within its length.
std::string numbered_file_name(std::string_view name, unsigned n);

}  // namespace zunelo
