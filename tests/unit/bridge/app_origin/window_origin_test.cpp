#include "bridge/app_origin/window_origin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config.hpp"

namespace zunelo::bridge {
namespace {

TEST(WindowOriginTest, Rules) {
  struct Row {
    std::string url;
    bool https;
    std::string origin;
  };
  const std::vector<Row> rows = {
      {app::kMerchantLoginUrl, false, "https://painel.varten.com.br"},
      {app::kMerchantLoginUrl, true, "https://painel.varten.com.br"},
      {"http://example.com", false, "http://example.com"},
      {"http://example.com/a/b?c#d", false, "http://example.com"},
      {"https://example.com:8443/x", false, "https://example.com:8443"},
      {"http://127.0.0.1:1430/", false, "http://127.0.0.1:1430"},
      {"http://localhost:8080", false, "http://localhost:8080"},
      {"https://user:pass@example.com:444/", false, "https://example.com:444"},
      {"HTTPS://Example.COM/", false, "https://example.com"},
      // The scheme's own port is the origin without one, as browsers write it.
      {"https://example.com:443/", false, "https://example.com"},
      {"http://example.com:80/", false, "http://example.com"},
      {"http://example.com:443/", false, "http://example.com:443"},
      {"http://example.com:/", false, "http://example.com"},
      {"http://example.com:0080/", false, "http://example.com"},
      {"http://example.com:65535/", false, "http://example.com:65535"},
      {"http://[::1]:3000/", false, "http://[::1]:3000"},
      // No origin to name.
      {"data:text/html,<p>hi</p>", false, "null"},
      {"DATA:text/plain,x", true, "null"},
      {"http:/no-host", false, "null"},
      {"https:relative", false, "null"},
      {"http:///path", false, "null"},
      {"http://example.com:99999/", false, "null"},
      {"not a url", false, "null"},
      {"", false, "null"},
      // Any other scheme is served under NAME.localhost.
      {"zunelo://localhost/index.html", false, "http://zunelo.localhost"},
      {"zunelo://localhost/index.html", true, "https://zunelo.localhost"},
      {"file:///tmp/x.html", false, "http://file.localhost"},
      {"about:blank", false, "http://about.localhost"},
      {"Custom+Scheme://x", true, "https://custom+scheme.localhost"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(window_origin(row.url, row.https), row.origin);
  }
}

}  // namespace
}  // namespace zunelo::bridge
