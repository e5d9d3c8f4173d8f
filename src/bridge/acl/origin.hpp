#pragma once
// Origin kind of the page that made a call: local for the app origin (and our other custom
// schemes), remote for everything else. Decided from the URL that arrives with the call.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/url_style.hpp"  // UrlStyle: HttpHost (NAME.localhost) or CustomScheme

namespace zunelo::bridge {

enum class OriginKind { Local, Remote };

struct OriginRules {
  UrlStyle style = UrlStyle::HttpHost;
  std::string app_protocol;                 // "zunelo"
  std::vector<std::string> custom_schemes;  // lower case: "zunelo", "ipc"
  std::optional<std::string> frontend_url;  // absent when the front-end is a directory
  // Secure-scheme setting of the web view. The decision does not read it: in the HttpHost
  // style the app origin is taken with the page's own scheme, http or https.
  bool use_https = false;
};

// Rules of this program: app protocol and endpoint scheme from names.hpp, front-end built in.
OriginRules app_origin_rules(UrlStyle style, bool use_https = false);

// "scheme://host[:port]" of a URL, lower case, without the scheme's default port: the same
// text for a document's URL and the Origin header it sends. "null" for URLs without a host
// (about:, data:) and for text that is no URL.
std::string url_origin(std::string_view url);

// An unparsable URL is remote.
OriginKind origin_kind(std::string_view page_url, const OriginRules& rules);

}  // namespace zunelo::bridge
