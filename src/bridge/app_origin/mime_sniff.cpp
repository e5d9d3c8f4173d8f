/*
 * Picks a content type for an asset by trying its bytes first and its path second. The byte checks
 * run from HTML tags through an XML prolog and a table of fixed signatures to the MP4 box
 * structure, and the first hit wins. The extension table decides when the bytes give no useful
 * answer, and since it falls back to HTML, an asset always gets a type. The returned views point
 * at string literals, so they outlive the arguments.
 */
#include "bridge/app_origin/mime_sniff.hpp"

#include <array>
#include <cstdint>

namespace zunelo::bridge {
namespace detail {
namespace {

bool is_whitespace_byte(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// After leading white space, one of the tags (any case) followed by a space or ">".
bool looks_like_html(std::string_view content) {
  static constexpr std::array<std::string_view, 17> kTags = {"<!DOCTYPE HTML",
                                                             "<HTML",
                                                             "<HEAD",
                                                             "<SCRIPT",
                                                             "<IFRAME",
                                                             "<H1",
                                                             "<DIV",
                                                             "<FONT",
                                                             "<TABLE",
                                                             "<A",
                                                             "<STYLE",
                                                             "<TITLE",
                                                             "<B",
                                                             "<BODY",
                                                             "<BR",
                                                             "<P",
                                                             "<!--"};
  std::size_t start = 0;
  while (start < content.size() && is_whitespace_byte(content[start])) ++start;
  std::string_view rest = content.substr(start);
  for (std::string_view tag : kTags) {
    // A tag can be judged only with one more byte after it, so content that ends right at the tag
    // does not match. This also keeps the reads below in range.
    if (rest.size() <= tag.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < tag.size() && same; ++i) same = ascii_upper(rest[i]) == tag[i];
    char after = rest[tag.size()];
    // The byte after the tag tells "<B" from "<BODY": for "<body>" the "<B" entry sees "o" and
    // fails, and the "<BODY" entry sees ">" and matches.
    if (same && (after == ' ' || after == '>')) return true;
  }
  return false;
}

// A byte pattern whose positions [any_from, any_to) match every byte.
struct Signature {
  std::string_view pattern;
  std::string_view mime;
  // Half-open range; the default 0 to 0 is empty, so the whole pattern is compared.
  std::size_t any_from = 0, any_to = 0;
};

using namespace std::string_view_literals;

// The sv suffix keeps the full length of patterns that contain zero bytes, which a plain C string
// would cut at the first one. The WebAssembly pattern is written as two literals because the "a"
// would otherwise be read as another hex digit of the escape.
constexpr std::array kSignatures = {
    Signature{"%PDF-"sv, "application/pdf"},
    Signature{"%!PS-Adobe-"sv, "application/postscript"},
    Signature{"\xFE\xFF"sv, "text/plain"},
    Signature{"\xFF\xFE"sv, "text/plain"},
    Signature{"\xEF\xBB\xBF"sv, "text/plain"},
    Signature{"\x00\x00\x01\x00"sv, "image/x-icon"},
    Signature{"\x00\x00\x02\x00"sv, "image/x-icon"},
    Signature{"BM"sv, "image/bmp"},
    Signature{"GIF87a"sv, "image/gif"},
    Signature{"GIF89a"sv, "image/gif"},
    Signature{"RIFF????WEBPVP"sv, "image/webp", 4, 8},
    Signature{"\x89PNG\r\n\x1A\n"sv, "image/png"},
    Signature{"\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{"FORM????AIFF"sv, "audio/aiff", 4, 8},
    Signature{"ID3"sv, "audio/mpeg"},
    Signature{"OggS\x00"sv, "application/ogg"},
    Signature{"MThd\x00\x00\x00\x06"sv, "audio/midi"},
    Signature{"RIFF????AVI "sv, "video/avi", 4, 8},
    Signature{"RIFF????WAVE"sv, "audio/wave", 4, 8},
    Signature{"\x1A\x45\xDF\xA3"sv, "video/webm"},
    Signature{"\x00\x01\x00\x00"sv, "font/ttf"},
    Signature{"OTTO"sv, "font/otf"},
    Signature{"ttcf"sv, "font/collection"},
    Signature{"wOFF"sv, "font/woff"},
    Signature{"wOF2"sv, "font/woff2"},
    Signature{"\x1F\x8B\x08"sv, "application/x-gzip"},
    Signature{"PK\x03\x04"sv, "application/zip"},
    Signature{"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
    Signature{"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
    Signature{"\x00"
              "asm"sv,
              "application/wasm"},
};

bool matches(const Signature& signature, std::string_view content) {
  if (content.size() < signature.pattern.size()) return false;
  for (std::size_t i = 0; i < signature.pattern.size(); ++i) {
    if (i >= signature.any_from && i < signature.any_to) continue;
    if (content[i] != signature.pattern[i]) return false;
  }
  return true;
}

// Callers must pass at least four bytes. Going through uint8_t keeps bytes from 0x80 up positive
// where char is signed. The bytes 00 00 00 18 give 24.
std::uint32_t big_endian_u32(std::string_view bytes) {
  return (std::uint32_t{static_cast<std::uint8_t>(bytes[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(bytes[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(bytes[2])} << 8) |
         std::uint32_t{static_cast<std::uint8_t>(bytes[3])};
}

// An ISO base media file whose "ftyp" box names the "mp4" brand, major or compatible.
bool looks_like_mp4(std::string_view content) {
  if (content.size() < 12) return false;
  std::uint32_t box_size = big_endian_u32(content);
  // The size must cover the box header and major brand, lie within the content and be a multiple
  // of four, which keeps the loop below in range.
  if (box_size < 12 || box_size > content.size() || box_size % 4 != 0) return false;
  if (content.substr(4, 4) != "ftyp") return false;
  if (content.substr(8, 3) == "mp4") return true;
  // Compatible brands start at 16, since bytes 12 to 15 are the minor version. A box of 24 bytes
  // has two of them, at 16 and 20.
  for (std::size_t at = 16; at + 3 <= box_size; at += 4) {
    if (content.substr(at, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace
}  // namespace detail

std::optional<std::string_view> sniff_mime_type(std::string_view content) {
  if (detail::looks_like_html(content)) return "text/html";
  {
    std::size_t start = 0;
    while (start < content.size() && detail::is_whitespace_byte(content[start])) ++start;
    // Unlike the HTML tags, this prefix is matched in exact case.
    if (content.substr(start).starts_with("<?xml")) return "text/xml";
  }
  for (const auto& signature : detail::kSignatures) {
    if (detail::matches(signature, content)) return signature.mime;
  }
  if (detail::looks_like_mp4(content)) return "video/mp4";
  return std::nullopt;
}

std::string_view mime_type_from_extension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  // Only the last dot counts: "/assets/app.min.js" gives "js".
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Entry {
    std::string_view ext, mime;
  };
  static constexpr std::array<Entry, 16> kTable = {{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& entry : kTable) {
    if (entry.ext == ext) return entry.mime;
  }
  return "text/html";
}

std::string_view asset_mime_type(std::string_view content, std::string_view path) {
  auto sniffed = sniff_mime_type(content);
  // An SVG that opens with an XML prolog would sniff as text/xml, so its extension decides. A
  // byte-order mark says only that the file is text, so a style sheet with one still gets
  // text/css.
  if (path.ends_with(".svg") || !sniffed || *sniffed == "text/plain") {
    return mime_type_from_extension(path);
  }
  return *sniffed;
}

}  // namespace zunelo::bridge
