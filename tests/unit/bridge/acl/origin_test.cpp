/*
 * Checks which page URLs origin_kind calls local under a given set of rules, and how url_origin
 * reduces a URL to its origin. One shared table carries two expected answers per URL, and two
 * tests walk it, one per URL style, each with https off and on. Later tests start from the rules
 * app_origin_rules returns, then replace the scheme list or set a front-end URL to show that the
 * verdict follows those fields.
 */
#include "bridge/acl/origin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunelo::bridge {
namespace {

// One-letter names keep each table row on a single line. Remote is also the expected answer for
// text that is not a URL at all.
constexpr auto L = OriginKind::Local;
constexpr auto R = OriginKind::Remote;

// No row is local in both styles: a page in the other style's form counts as remote. The URL is a
// std::string because two rows contain a NUL byte.
struct Row {
  std::string url;
  OriginKind http_host;      // expected with http://NAME.localhost/ pages
  OriginKind custom_scheme;  // expected with NAME://localhost/ pages
};

// The lengths 34 and 20 count the NUL byte and what follows it. Without them the string would end
// at the NUL, leaving a plain app URL that is local in one style, and the row would fail. The %2E
// row is local because the host is percent-decoded before it is compared. A port does not matter
// for the app's own host, but text before an @ is user info, so the host is what comes after it.
const std::vector<Row> kRows = {
    // The app origin, each style's own form.
    {"http://zunelo.localhost", L, R},
    {"http://zunelo.localhost/", L, R},
    {"http://zunelo.localhost/index.html?x=1#top", L, R},
    {"http://zunelo.localhost:8080/assets/index.js", L, R},
    {"https://zunelo.localhost/", L, R},
    {"HTTP://Zunelo.LocalHost/", L, R},
    {"http://zunelo%2Elocalhost/", L, R},
    {"zunelo://localhost", R, L},
    {"zunelo://localhost/", R, L},
    {"zunelo://localhost/index.html?x=1#top", R, L},
    {"zunelo://localhost:1234/", R, L},
    {"ZUNELO://LOCALHOST/", R, L},
    // The call endpoint's scheme counts as ours too.
    {"http://ipc.localhost/plugin%3Anotification%7Cnotify", L, R},
    {"https://ipc.localhost/", L, R},
    {"ipc://localhost/plugin%3Anotification%7Cnotify", R, L},
    // Hosts that only look like ours.
    {"http://zunelo.localhost.evil.com/", R, R},
    {"http://zunelo.localhostx/", R, R},
    {"http://zunelo.localhost./", R, R},
    {"http://xzunelo.localhost/", R, R},
    {"http://evil.zunelo.localhost/", R, R},
    {"http://zunelo-localhost/", R, R},
    {"http://localhost/", R, R},
    {"http://127.0.0.1/", R, R},
    {"http://[::1]/", R, R},
    {"http://other.localhost/", R, R},
    {"http://.localhost/", R, R},
    {"http://zunelo.localhost@evil.com/", R, R},
    {"http://zunelo.localhost%00.evil.com/", R, R},
    {"http://zunelo.localhost%2F.evil.com/", R, R},
    {"zunelo://localhost.evil.com/", R, R},
    {"zunelo://localhostx/", R, R},
    {"zunelo://evil.com/", R, R},
    {"zunelo:localhost", R, R},
    {"zunelo:///localhost/", R, R},
    {"other://localhost/", R, R},
    {"ws://zunelo.localhost/", R, R},
    {"ftp://zunelo.localhost/", R, R},
    // The merchant page and other documents.
    {"https://painel.varten.com.br/backend/merchants/login", R, R},
    {"http://painel.varten.com.br/", R, R},
    {"data:text/html,<script>alert(1)</script>", R, R},
    {"about:blank", R, R},
    {"about:srcdoc", R, R},
    {"blob:http://zunelo.localhost/2b2bd4a0-1c0a-4a8e-9d0e-1f2a3b4c5d6e", R, R},
    {"blob:zunelo://localhost/2b2bd4a0-1c0a-4a8e-9d0e-1f2a3b4c5d6e", R, R},
    {"file:///home/user/index.html", R, R},
    {"file://zunelo.localhost/index.html", R, R},
    // Not URLs at all.
    {"", R, R},
    {"null", R, R},
    {"zunelo.localhost", R, R},
    {"//zunelo.localhost/", R, R},
    {"garbage text", R, R},
    {"http://zunelo.localhost/\"'</script>", R, R},
    {std::string("http://zunelo.localhost\0.evil.com/", 34), R, R},
    {std::string("zunelo://localhost\0/", 20), R, R},
    {"http://zunelo.localhost/\xe2\x80\xa8", R, R},
    {"http://zunelo.localhost\xff/", R, R},
    {"http:\\\\zunelo.localhost\\", R, R},
    {"http://zunelo.localhost\\@evil.com/", R, R},
};

// Both values of https are checked against the same column, so the flag must not sway the verdict:
// http and https pages on the app host are local either way.
TEST(OriginKindTest, HttpHostStyle) {
  for (bool https : {false, true}) {
    const auto rules = app_origin_rules(UrlStyle::HttpHost, https);
    for (const auto& row : kRows) {
      EXPECT_EQ(origin_kind(row.url, rules), row.http_host) << row.url << " https=" << https;
    }
  }
}

// The ipc rows are local here because "ipc" is in the scheme list of these rules, next to
// "zunelo".
TEST(OriginKindTest, CustomSchemeStyle) {
  for (bool https : {false, true}) {
    const auto rules = app_origin_rules(UrlStyle::CustomScheme, https);
    for (const auto& row : kRows) {
      EXPECT_EQ(origin_kind(row.url, rules), row.custom_scheme) << row.url << " https=" << https;
    }
  }
}

// Leaves out the second argument, so this also fixes its default: use_https is false.
TEST(OriginKindTest, ProgramRules) {
  const auto rules = app_origin_rules(UrlStyle::CustomScheme);
  EXPECT_EQ(rules.style, UrlStyle::CustomScheme);
  EXPECT_EQ(rules.app_protocol, "zunelo");
  // Vector equality includes order, so "zunelo" has to come first. The outer parentheses stop the
  // macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(rules.custom_schemes, (std::vector<std::string>{"zunelo", "ipc"}));
  EXPECT_FALSE(rules.frontend_url.has_value());
  EXPECT_FALSE(rules.use_https);
}

// Only registered schemes count: without "ipc" its host is nobody's.
TEST(OriginKindTest, OnlyRegisteredSchemesAreLocal) {
  for (auto style : {UrlStyle::HttpHost, UrlStyle::CustomScheme}) {
    // A fresh set of rules for each style, so the replaced scheme list does not carry over to the
    // next round.
    auto rules = app_origin_rules(style);
    rules.custom_schemes = {"zunelo"};
    EXPECT_EQ(origin_kind("http://ipc.localhost/", rules), R);
    EXPECT_EQ(origin_kind("ipc://localhost/", rules), R);
    rules.custom_schemes = {"zunelo", "ipc", "extra"};
    EXPECT_EQ(origin_kind(
                  style == UrlStyle::HttpHost ? "http://extra.localhost/x" : "extra://localhost/x",
                  rules),
              L);
  }
}

// A front-end served from a URL: its pages are local in either style.
TEST(OriginKindTest, FrontendUrl) {
  const std::vector<std::pair<std::string, OriginKind>> rows = {
      {"http://localhost:1420/app/", L},          {"http://localhost:1420/app/index.html?x#y", L},
      {"http://LOCALHOST:1420/app/deep/page", L}, {"http://localhost:1420/app", R},
      {"http://localhost:1420/other/", R},        {"http://localhost:1420/app/../other/", R},
      {"http://localhost:1421/app/", R},          {"http://localhost/app/", R},
      {"https://localhost:1420/app/", R},         {"http://127.0.0.1:1420/app/", R},
      {"http://localhost:1420.evil.com/app/", R},
  };
  for (auto style : {UrlStyle::HttpHost, UrlStyle::CustomScheme}) {
    auto rules = app_origin_rules(style);
    // The front-end URL names a file, but what counts is its directory: /app/index.html makes
    // /app/ the prefix. So /app/deep/page is local, while /app without the final slash is not.
    rules.frontend_url = "http://localhost:1420/app/index.html";
    for (const auto& [url, kind] : rows) EXPECT_EQ(origin_kind(url, rules), kind) << url;
  }
  // A bare origin as front-end: every path under it, the default port spelled out or not.
  auto rules = app_origin_rules(UrlStyle::HttpHost);
  rules.frontend_url = "https://dev.example.com";
  EXPECT_EQ(origin_kind("https://dev.example.com/", rules), L);
  EXPECT_EQ(origin_kind("https://dev.example.com:443/a/b", rules), L);
  // The scheme has to match too, so an https front-end does not make the http page of the same
  // host local.
  EXPECT_EQ(origin_kind("http://dev.example.com/", rules), R);
  EXPECT_EQ(origin_kind("https://dev.example.com.evil.com/", rules), R);
}

// A document's URL and the Origin header it sends name the same origin.
TEST(UrlOriginTest, SchemeHostAndOtherThanDefaultPort) {
  // Scheme and host come out in lower case, and user info, path, query and fragment are dropped. A
  // port is dropped only when it is the default of its own scheme: 443 goes from an https URL, but
  // 80 stays. URLs without a host, and text that is no URL, give "null".
  const std::pair<const char*, const char*> cases[] = {
      {"zunelo://localhost/page.html?x#y", "zunelo://localhost"},
      {"zunelo://localhost", "zunelo://localhost"},
      {"HTTP://127.0.0.1:8080/a", "http://127.0.0.1:8080"},
      {"https://Merchant.Example:443/", "https://merchant.example"},
      {"http://merchant.example:80", "http://merchant.example"},
      {"https://merchant.example:80/", "https://merchant.example:80"},
      {"http://[::1]:9/", "http://[::1]:9"},
      {"http://user:pw@merchant.example/", "http://merchant.example"},
      {"about:blank", "null"},
      {"data:text/html,x", "null"},
      {"null", "null"},
      {"", "null"},
  };
  for (const auto& [url, origin] : cases) EXPECT_EQ(url_origin(url), origin) << url;
}

}  // namespace
}  // namespace zunelo::bridge
