#pragma once
// The built-in front-end as the program carries it: each file Brotli-compressed under its key,
// plus the hash sources a content security policy gets for the HTML files.

#include <map>
#include <string>
#include <vector>

namespace zunelo::bridge {

// One hash source expression ("'sha256-...'") and the directive it belongs to.
struct CspHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string source;
  bool operator==(const CspHash&) const = default;
};

struct AssetTable {
  // "/index.html", "/assets/x.js", ... -> Brotli stream of the file's bytes.
  std::map<std::string, std::string, std::less<>> files;
  // Hashes that apply to every HTML file.
  std::vector<CspHash> global_hashes;
  // HTML key -> further hashes for that file only.
  std::map<std::string, std::vector<CspHash>, std::less<>> html_hashes;
};

// The table built from the front-end directory when the program was built.
const AssetTable& embedded_assets();

}  // namespace zunelo::bridge
