/*
 * Turns a request path into a working path and that into a table key.
 */
#include "bridge/app_origin/asset_path.hpp"

#include "base/percent.hpp"

namespace zunelo::bridge {

std::string working_path(std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  // Decoding follows the trailing-slash cut, so "a%2F" keeps its slash and becomes "a/".
  std::string path = percent_decode_lossy(request_path);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // At start == size the last part is empty and is skipped; start then passes size and the loop
  // ends.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

}  // namespace zunelo::bridge
