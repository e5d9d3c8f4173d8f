#pragma once
// The "web" argument of "notify": what a page's standard Notification adds to the record, so
// that the host can tell the page what becomes of it.

#include <boost/json/value.hpp>
#include <cstddef>
#include <string>

#include "base/result.hpp"

namespace zunelo::notification {

// The page's name for its notification: random, made in the page, so that no other document
// can guess it.
inline constexpr std::size_t kTokenLength = 32;  // lower-case hex digits
inline constexpr std::size_t kMaxTagBytes = 1024;

struct WebOptions {
  std::string token;
  std::string tag;  // empty: replaces nothing
  bool require_interaction = false;
  bool renotify = false;
  bool operator==(const WebOptions&) const = default;
};

// `{"token": string, "tag": string, "requireInteraction"?: bool, "renotify"?: bool}`, other
// members ignored; a null boolean is one not given. The error text says what is wrong in the
// JSON decoder's wording.
Result<WebOptions> decode_web_options(const boost::json::value& web);

}  // namespace zunelo::notification
