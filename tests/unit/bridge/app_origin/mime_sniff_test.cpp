/*
 * Checks the two ways of finding a MIME type and the rule that joins them.
 * mime_type_from_extension() looks only at the path and falls back to HTML; sniff_mime_type()
 * looks only at the leading bytes and may find nothing. asset_mime_type() puts the sniffed type
 * first, except for .svg paths and for content recognized merely as plain text, where the
 * extension decides.
 */
#include "bridge/app_origin/mime_sniff.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zunelo::bridge {
namespace {

using namespace std::string_literals;

TEST(MimeSniffTest, ExtensionTable) {
  struct Row {
    std::string path, type;
  };
  // The extension is whatever follows the last ".", compared with exact case and without regard to
  // slashes. So "dir.js/file" has the extension "js/file" and "assets/js" is one unknown
  // extension, both ending as HTML. A trailing NUL also counts as part of the extension.
  const std::vector<Row> rows = {
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.bin", "application/octet-stream"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      // Anything else is HTML.
      {"a.png", "text/html"},
      {"a.woff2", "text/html"},
      {"a.htm", "text/html"},
      {"a.JS", "text/html"},
      {"a.tar.css", "text/css"},
      {"a.css.map", "text/html"},
      // Without a ".", the whole path is the extension.
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"assets/js", "text/html"},
      {"dir.js/file", "text/html"},
      {"", "text/html"},
      {".", "text/html"},
      {"a.", "text/html"},
      {".js", "text/javascript"},
      {"a.js\0"s, "text/html"},
  };
  for (const auto& row : rows) {
    // PrintToString escapes the NUL in the last row, so the trace stays readable.
    SCOPED_TRACE(::testing::PrintToString(row.path));
    EXPECT_EQ(mime_type_from_extension(row.path), row.type);
  }
}

TEST(MimeSniffTest, Signatures) {
  struct Row {
    std::string content;
    std::optional<std::string> type;
  };
  // Literals that contain a NUL need the s suffix, or the string would end there. Some are split
  // in two because a hex escape swallows any hex digits that follow: "\x18" joined to "ftyp" would
  // take the "f" as well. In the MP4 rows the first four bytes are the big-endian size of the box,
  // 0x18 being the 24 bytes present. The "isom" row qualifies through the later brand "mp41",
  // while the "qt" row has no mp4 brand and gives nothing.
  const std::vector<Row> rows = {
      // HTML: white space first, any case, a space or ">" after the tag.
      {"<!DOCTYPE html>", "text/html"},
      {"<!doctype HTML >", "text/html"},
      {" \t\r\n\f<html>", "text/html"},
      {"<HEAD>", "text/html"},
      {"<script src=x>", "text/html"},
      {"<iframe>", "text/html"},
      {"<h1>Title", "text/html"},
      {"<div>", "text/html"},
      {"<font>", "text/html"},
      {"<table>", "text/html"},
      {"<a href=x>", "text/html"},
      {"<style>", "text/html"},
      {"<title>", "text/html"},
      {"<b>", "text/html"},
      {"<body>", "text/html"},
      {"<br>", "text/html"},
      {"<p>", "text/html"},
      {"<!-- c -->", "text/html"},
      {"<!-->", "text/html"},
      {"<html", std::nullopt},    // nothing after the tag
      {"<htmlx>", std::nullopt},  // not a tag end
      {"<h2>", std::nullopt},
      {"<span>", std::nullopt},
      {"<svg xmlns='x'>", std::nullopt},
      {"\v<html>", std::nullopt},  // vertical tab is no HTML white space
      {"x<html>", std::nullopt},
      {"<?xml version='1.0'?>", "text/xml"},
      // Text.
      {"\xEF\xBB\xBFhello", "text/plain"},
      {"\xFE\xFF\x00h"s, "text/plain"},
      {"\xFF\xFEh\x00"s, "text/plain"},
      {"(function () {})();", std::nullopt},
      {":root { color: red }", std::nullopt},
      {"{\"json\": true}", std::nullopt},
      {"", std::nullopt},
      // Well-known binary files.
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\x89PNG\r\n\x1A\n\x00\x00"s, "image/png"},
      {"\x89PNG\r\n", std::nullopt},
      {"GIF87a", "image/gif"},
      {"GIF89a\x01\x00"s, "image/gif"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"RIFF\x10\x00\x00\x00"
       "AVI LIST"s,
       "video/avi"},
      {"BM\x36\x00"s, "image/bmp"},
      {"\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"\x00\x00\x02\x00\x01\x00"s, "image/x-icon"},
      {"ID3\x04"s, "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
      {"\x1A\x45\xDF\xA3\x9F"s, "video/webm"},
      {"\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00isommp42"s,
       "video/mp4"},
      {"\x00\x00\x00\x14"
       "ftypisom\x00\x00\x02\x00mp41"s,
       "video/mp4"},
      {"\x00\x00\x00\x10"
       "ftypqt  \x00\x00\x00\x00"s,
       std::nullopt},
      {"\x00\x00\x01\x00"
       "ftypmp42"s,
       "image/x-icon"},
      {"\x00\x01\x00\x00\x00\x0F"s, "font/ttf"},
      {"OTTO\x00\x0A"s, "font/otf"},
      {"ttcf\x00\x01"s, "font/collection"},
      {"wOFF\x00\x01\x00\x00"s, "font/woff"},
      {"wOF2\x00\x01\x00\x00"s, "font/woff2"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04\x14\x00"s, "application/zip"},
      {"Rar!\x1A\x07\x00"s, "application/x-rar-compressed"},
      {"Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
      {"\x00"
       "asm\x01\x00\x00\x00"s,
       "application/wasm"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.content));
    auto sniffed = sniff_mime_type(row.content);
    // Rebuilt as an optional string so that no match compares as nullopt, distinct from an empty
    // type.
    EXPECT_EQ(sniffed ? std::optional<std::string>(*sniffed) : std::nullopt, row.type);
  }
}

TEST(MimeSniffTest, AssetTypeRule) {
  struct Row {
    std::string content, path, type;
  };
  // The missing.js row is the fallback case: the page is served under a script's name and must
  // still be typed as HTML. A byte order mark alone sniffs as text/plain, which would hide that
  // x.css is a style sheet, so the extension is used there. For favicon.ico the sniffed
  // image/x-icon wins over the table's image/vnd.microsoft.icon. The last row has neither a
  // signature nor a known extension and gets the HTML default.
  const std::vector<Row> rows = {
      {"<!DOCTYPE html>", "missing.js", "text/html"},  // sniffed wins
      {"<!DOCTYPE html>", "missing.css", "text/html"},
      {"(function(){})()", "x.js", "text/javascript"},  // nothing sniffed: extension
      {":root{}", "x.css", "text/css"},
      {"\xEF\xBB\xBF:root{}", "x.css", "text/css"},  // text/plain sniffed: extension
      {"<svg></svg>", "x.svg", "image/svg+xml"},
      {"<!DOCTYPE html>", "x.svg", "image/svg+xml"},  // .svg always by extension
      {"\x89PNG\r\n\x1A\n", "logo.css", "image/png"},
      {"\x00\x00\x01\x00"s, "favicon.ico", "image/x-icon"},
      {"binary?", "x.unknown", "text/html"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(asset_mime_type(row.content, row.path), row.type);
  }
}

}  // namespace
}  // namespace zunelo::bridge
