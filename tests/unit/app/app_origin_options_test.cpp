/*
 * Checks how a window entry and a URL style become the address a window opens at and the options
 * for serving the app's own origin. One table feeds the same entry and style to window_start_url
 * and app_origin_options, so that the opened address and the origin given for the window are
 * compared side by side. A separate test covers the content security policy, which is set in the
 * options just when the configuration holds one.
 */
#include "app/app_origin_options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zunelo::app {
using bridge::ServeOptions;
using bridge::UrlStyle;

namespace {

WindowEntry entry(WindowUrl::Kind kind, std::string url, bool https) {
  WindowEntry e;
  e.url = {kind, std::move(url)};
  e.use_https_scheme = https;
  return e;
}

TEST(AppOriginOptionsTest, StartUrlAndWindowOrigin) {
  using Kind = WindowUrl::Kind;
  struct Row {
    WindowEntry entry;
    UrlStyle style;
    std::string start_url, scheme, origin;
  };
  // A leading slash in an app path is not doubled. Spaces, quotes, ? and # are percent-encoded
  // while / still separates segments; a bare ? or # would start a query or fragment and cut the
  // file name short. A data: address has no host to build an origin from, hence "null".
  const std::vector<Row> rows = {
      {entry(Kind::External, kMerchantLoginUrl, false), UrlStyle::CustomScheme, kMerchantLoginUrl,
       "http", "https://painel.varten.com.br"},
      {entry(Kind::External, kMerchantLoginUrl, false), UrlStyle::HttpHost, kMerchantLoginUrl,
       "http", "https://painel.varten.com.br"},
      {entry(Kind::App, "index.html", false), UrlStyle::CustomScheme,
       "zunelo://localhost/index.html", "http", "http://zunelo.localhost"},
      {entry(Kind::App, "/index.html", true), UrlStyle::CustomScheme,
       "zunelo://localhost/index.html", "https", "https://zunelo.localhost"},
      {entry(Kind::App, "index.html", false), UrlStyle::HttpHost,
       "http://zunelo.localhost/index.html", "http", "http://zunelo.localhost"},
      {entry(Kind::App, "a b/\"x\".html", true), UrlStyle::HttpHost,
       "https://zunelo.localhost/a%20b/%22x%22.html", "https", "https://zunelo.localhost"},
      {entry(Kind::App, "x?y#z.html", false), UrlStyle::CustomScheme,
       "zunelo://localhost/x%3Fy%23z.html", "http", "http://zunelo.localhost"},
      {entry(Kind::External, "data:text/html,<p>", false), UrlStyle::HttpHost, "data:text/html,<p>",
       "http", "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.start_url);
    EXPECT_EQ(window_start_url(row.entry, row.style), row.start_url);
    ServeOptions options = app_origin_options({}, row.entry, row.style);
    EXPECT_EQ(options.style, row.style);
    EXPECT_EQ(options.protocol, "zunelo");
    EXPECT_EQ(options.scheme, row.scheme);
    EXPECT_EQ(options.window_origin, row.origin);
    EXPECT_FALSE(options.csp);
    EXPECT_FALSE(options.debug_log);
  }
}

TEST(AppOriginOptionsTest, PolicyOnlyWhenConfigured) {
  SecurityConfig security;
  security.csp = CspPolicy{"default-src 'self'"};
  security.disable_asset_csp_rewriting = std::vector<std::string>{"style-src"};
  auto options = app_origin_options(security, WindowEntry{}, UrlStyle::CustomScheme);
  ASSERT_TRUE(options.csp);
  EXPECT_EQ(options.csp->policy, security.csp);
  EXPECT_EQ(options.csp->disable_rewriting, security.disable_asset_csp_rewriting);

  // The rewriting list stays set here, which shows that it does not bring about a policy by
  // itself.
  security.csp.reset();
  EXPECT_FALSE(app_origin_options(security, WindowEntry{}, UrlStyle::CustomScheme).csp);
}

}  // namespace
}  // namespace zunelo::app
