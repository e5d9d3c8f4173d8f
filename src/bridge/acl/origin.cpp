#include "bridge/acl/origin.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <boost/url/url_view.hpp>
#include <cstdint>

#include "base/ascii.hpp"
#include "bridge/names.hpp"

namespace zunelo::bridge {
namespace detail {
namespace {

constexpr std::string_view kLocalhost = "localhost";

// What the decision reads of a URL, normalised as a browser would: lower-case scheme, host
// percent-decoded and lower-cased. Only registered names count as hosts (no IP literals).
struct UrlFacts {
  std::string scheme;
  std::optional<std::string> host;
  std::uint32_t port = 0;  // explicit or the scheme's default; 0 when unknown
  std::string path;
};

std::optional<UrlFacts> url_facts(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& url = *parsed;
  UrlFacts facts;
  facts.scheme = ascii_lower(url.scheme());
  if (url.has_authority() && url.host_type() == boost::urls::host_type::name) {
    facts.host = ascii_lower(url.host_name());
  }
  if (url.has_port()) {
    facts.port = url.port_number();
  } else if (facts.scheme == "http") {
    facts.port = 80;
  } else if (facts.scheme == "https") {
    facts.port = 443;
  }
  // Dot segments resolved, as the browser shows the URL.
  boost::urls::url normalized(url);
  normalized.normalize_path();
  facts.path = normalized.encoded_path();
  return facts;
}

bool is_http(const UrlFacts& url) {
  return url.scheme == "http" || url.scheme == "https";
}

// Same scheme, host and port as the front-end URL, and a path inside its folder.
bool under_frontend(const UrlFacts& page, std::string_view frontend) {
  const auto base = url_facts(frontend);
  if (!base || !base->host || !page.host) return false;
  if (page.scheme != base->scheme || *page.host != *base->host || page.port != base->port) {
    return false;
  }
  const auto slash = base->path.rfind('/');
  const std::string_view folder = slash == std::string::npos
                                      ? std::string_view("/")
                                      : std::string_view(base->path).substr(0, slash + 1);
  const std::string_view path = page.path.empty() ? std::string_view("/") : page.path;
  return path.starts_with(folder);
}

bool has_custom_scheme(const OriginRules& rules, std::string_view name) {
  return std::find(rules.custom_schemes.begin(), rules.custom_schemes.end(), name) !=
         rules.custom_schemes.end();
}

OriginKind http_host_kind(const UrlFacts& page, const OriginRules& rules) {
  // The app origin, with the page's own scheme; the port is not compared.
  if (is_http(page) && page.host == rules.app_protocol + "." + std::string(kLocalhost)) {
    return OriginKind::Local;
  }
  if (rules.frontend_url && under_frontend(page, *rules.frontend_url)) return OriginKind::Local;
  // Any other custom scheme of ours, reached as NAME.localhost.
  if (is_http(page) && page.host) {
    const std::string_view host = *page.host;
    const std::string_view suffix = ".localhost";
    if (host.size() > suffix.size() && host.ends_with(suffix) &&
        has_custom_scheme(rules, host.substr(0, host.size() - suffix.size()))) {
      return OriginKind::Local;
    }
  }
  return OriginKind::Remote;
}

OriginKind custom_scheme_kind(const UrlFacts& page, const OriginRules& rules) {
  // Here our schemes are served as NAME://localhost/. An http(s)://NAME.localhost page is not
  // ours in this style: no handler of ours answers it, so it would come from whatever
  // server listens on loopback, and it stays remote.
  const bool on_localhost = page.host == kLocalhost;
  if (on_localhost && page.scheme == rules.app_protocol) return OriginKind::Local;
  if (rules.frontend_url && under_frontend(page, *rules.frontend_url)) return OriginKind::Local;
  if (on_localhost && has_custom_scheme(rules, page.scheme)) return OriginKind::Local;
  return OriginKind::Remote;
}

}  // namespace
}  // namespace detail

OriginRules app_origin_rules(UrlStyle style, bool use_https) {
  return OriginRules{
      .style = style,
      .app_protocol = names::kAppProtocol,
      .custom_schemes = {names::kAppProtocol, names::kIpcScheme},
      .frontend_url = std::nullopt,
      .use_https = use_https,
  };
}

std::string url_origin(std::string_view text) {
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return "null";
  const std::string scheme = ascii_lower(parsed->scheme());
  std::string origin = scheme + "://" + ascii_lower(parsed->encoded_host());
  const bool default_port = (scheme == "http" && parsed->port() == "80") ||
                            (scheme == "https" && parsed->port() == "443");
  if (parsed->has_port() && !parsed->port().empty() && !default_port) {
    origin += ':';
    origin += parsed->port();
  }
  return origin;
}

OriginKind origin_kind(std::string_view page_url, const OriginRules& rules) {
  const auto page = detail::url_facts(page_url);
  if (!page) return OriginKind::Remote;
  switch (rules.style) {
    case UrlStyle::HttpHost:
      return detail::http_host_kind(*page, rules);
    case UrlStyle::CustomScheme:
      return detail::custom_scheme_kind(*page, rules);
  }
  return OriginKind::Remote;
}

}  // namespace zunelo::bridge
