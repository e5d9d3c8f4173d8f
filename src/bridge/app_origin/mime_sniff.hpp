#pragma once
// Content types of app-origin assets: from the leading bytes, or from the file extension.

#include <optional>
#include <string_view>

namespace zunelo::bridge {

// The type the leading bytes of `content` announce, or nothing. HTML follows the signatures of
// the WHATWG MIME Sniffing standard; the other entries are well-known file signatures (images,
// fonts, audio and video, archives, PDF). Byte-order marks give "text/plain".
std::optional<std::string_view> sniff_mime_type(std::string_view content);

// The type for the text after the last "." of `path` (the whole path when it has none);
// "text/html" for anything the table does not list.
std::string_view mime_type_from_extension(std::string_view path);

// Sniffed type, unless the path ends with ".svg" or sniffing finds nothing or "text/plain":
// then the extension's type.
std::string_view asset_mime_type(std::string_view content, std::string_view path);

}  // namespace zunelo::bridge
