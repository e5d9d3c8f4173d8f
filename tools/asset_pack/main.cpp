// Build-time packer for the built-in front-end. Compresses each file with Brotli and writes a
// C++ source defining zunelo::bridge::embedded_assets(): the key -> compressed bytes table and
// the hash source of every script, which applies to each HTML page.
//
// usage: zunelo_asset_pack <out.cpp> <front-end dir> <relative path>...

#include <brotli/encode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/app_origin/asset_hash.hpp"

namespace {

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& input, std::string& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             input.size(), reinterpret_cast<const std::uint8_t*>(input.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

// A C++ string literal for any bytes: octal escapes always take three digits, so no escape
// can swallow the character after it.
std::string literal(const std::string& bytes) {
  std::string out = "std::string(\n        \"";
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\%03o", c);
    out += escaped;
    if (++column == 24) {
      out += "\"\n        \"";
      column = 0;
    }
  }
  out += "\",\n        " + std::to_string(bytes.size()) + ")";
  return out;
}

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: zunelo_asset_pack <out.cpp> <front-end dir> <relative path>...\n";
    return 2;
  }
  std::string out_path = argv[1];
  std::string root = argv[2];

  std::string files;
  std::string hashes;
  for (int i = 3; i < argc; ++i) {
    std::string relative = argv[i];
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
    std::string content;
    if (!read_file(root + "/" + relative, content)) {
      std::cerr << "zunelo_asset_pack: cannot read " << root << "/" << relative << "\n";
      return 1;
    }
    std::string packed;
    if (!compress(content, packed)) {
      std::cerr << "zunelo_asset_pack: cannot compress " << relative << "\n";
      return 1;
    }
    files += "    table.files.emplace(\"/" + relative + "\", " + literal(packed) + ");\n";
    if (ends_with(relative, ".js") || ends_with(relative, ".mjs")) {
      hashes += "    table.global_hashes.push_back({CspHash::Kind::Script, \"" +
                zunelo::bridge::sha256_source(content) + "\"});\n";
    }
  }

  std::string source =
      "// Generated at build time from the front-end directory. Do not edit.\n"
      "#include <string>\n\n"
      "#include \"bridge/app_origin/assets.hpp\"\n\n"
      "namespace zunelo::bridge {\n\n"
      "const AssetTable& embedded_assets() {\n"
      "  static const AssetTable kTable = [] {\n"
      "    AssetTable table;\n" +
      files + hashes +
      "    return table;\n"
      "  }();\n"
      "  return kTable;\n"
      "}\n\n"
      "}  // namespace zunelo::bridge\n";

  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << source;
  if (!out) {
    std::cerr << "zunelo_asset_pack: cannot write " << out_path << "\n";
    return 1;
  }
  return 0;
}
