#include "base/file_name.hpp"

#include <array>

#include "base/utf8.hpp"

namespace zunelo {
namespace {

// Second extensions that belong with the last one (archive.tar.gz).
constexpr std::array<std::string_view, 1> kInnerExtensions = {".tar"};

// `text` cut to at most `size` bytes without splitting a UTF-8 sequence (an ill-formed one
// counts by its maximal subparts, as the decoder takes it).
std::string_view cut(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t next = end + decode_utf8(text, end).length;
    if (next > size) break;
    end = next;
  }
  return text.substr(0, end);
}

// Where the extension starts in `name` (name.size() when there is none). A leading dot is
// not an extension.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  const std::string_view stem = name.substr(0, dot);
  for (std::string_view inner : kInnerExtensions) {
    if (stem.size() > inner.size() && stem.ends_with(inner)) return dot - inner.size();
  }
  return dot;
}

// `stem` + `suffix` + `extension` within kMaxSavedName bytes, shortening the stem (or, when the
// extension leaves no room, the whole name before the suffix).
std::string join(std::string_view stem, std::string_view suffix, std::string_view extension) {
  if (suffix.size() + extension.size() >= kMaxSavedName) {
    std::string whole = std::string(stem) + std::string(extension);
    return std::string(cut(whole, kMaxSavedName - suffix.size())) + std::string(suffix);
  }
  std::string out(cut(stem, kMaxSavedName - suffix.size() - extension.size()));
  out += suffix;
  out += extension;
  return out;
}

}  // namespace

std::string safe_file_name(std::string_view suggested, std::string_view fallback) {
  if (const std::size_t slash = suggested.find_last_of('/'); slash != std::string_view::npos)
    suggested = suggested.substr(slash + 1);
  std::string name;
  for (char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name += byte < 0x20 || byte == 0x7F ? '_' : c;
  }
  const std::size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(fallback);
  name.erase(0, first);
  name.erase(name.find_last_not_of(". ") + 1);
  const std::size_t ext = extension_start(name);
  return join(std::string_view(name).substr(0, ext), "", std::string_view(name).substr(ext));
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t ext = extension_start(name);
  return join(name.substr(0, ext), " (" + std::to_string(n) + ")", name.substr(ext));
}

}  // namespace zunelo
