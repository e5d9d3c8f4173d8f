#include "bridge/page/js_text.hpp"

#include <fmt/format.h>

#include <boost/json/serialize.hpp>
#include <boost/json/string_view.hpp>
#include <cstdint>

#include "base/utf8.hpp"

namespace zunelo::bridge {
namespace {

void append_u_escape(std::string& out, std::uint32_t unit) {
  out += fmt::format("\\u{:04x}", unit);
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  const std::string json = boost::json::serialize(boost::json::string_view(utf8_lossy(text)));
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    const auto c = static_cast<std::uint8_t>(json[i]);
    if (c < 0x80) {
      if (c == '<' || c == '>') {
        append_u_escape(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The serialiser wrote well-formed UTF-8, from the lossy copy.
    const Utf8Sequence seq = decode_utf8(json, i);
    const std::uint32_t cp = seq.code_point;
    i += seq.length;
    if (cp < 0x10000) {
      append_u_escape(out, cp);
    } else {
      append_u_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
      append_u_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

}  // namespace zunelo::bridge
