#include "bridge/app_origin/asset_serving.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/config.hpp"
#include "bridge/app_origin/window_origin.hpp"
#include "platform/scheme.hpp"

namespace zunelo::bridge {
namespace {

using namespace std::string_literals;

// Has to equal the origin of app::kMerchantLoginUrl, from which options_for() derives the window
// origin; changing that URL's origin means changing this too.
constexpr std::string_view kMerchantOrigin = "https://painel.varten.com.br";

// Yields an empty string when the file can't be opened, without failing the test. Callers for
// which that matters must check for it, as ScriptBytesAreExact does.
std::string read_dist(const std::string& relative) {
  std::ifstream in(std::string(ZUNELO_DIST_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string brotli(std::string_view content) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  // Goes in as the capacity of the buffer and comes back as the number of bytes written, which is
  // why the string is cut to it afterwards.
  std::size_t size = out.size();
  bool ok =
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                            &size, reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

// Sets no log hook and no policy, so a test that wants either assigns it on the returned copy. The
// scheme is "http" unless the test overrides it.
ServeOptions options_for(UrlStyle style) {
  ServeOptions options;
  options.style = style;
  options.protocol = "zunelo";
  options.scheme = "http";
  options.window_origin = window_origin(app::kMerchantLoginUrl, false);
  return options;
}

// The protocol name is a subdomain in one style and the scheme in the other. There is no trailing
// slash, so a row can append "/", "?" or "#" directly, or nothing.
std::string origin_base(UrlStyle style) {
  return style == UrlStyle::HttpHost ? "http://zunelo.localhost" : "zunelo://localhost";
}

std::optional<std::string> header(const platform::SchemeResponse& response, std::string_view name) {
  std::optional<std::string> found;
  // Keeps looking after a match so that a header sent twice fails the test. Names are compared
  // with their exact case.
  for (const auto& [key, value] : response.headers) {
    if (key == name) {
      EXPECT_FALSE(found) << "header " << name << " given twice";
      found = value;
    }
  }
  return found;
}

enum class File { Page, Script, Style };

std::string file_content(File file) {
  switch (file) {
    case File::Page:
      return read_dist("index.html");
    case File::Script:
      return read_dist("assets/index-DdG3jFR9.js");
    case File::Style:
      return read_dist("assets/index-pSGieOOU.css");
  }
  // Reached only for a value outside the enum.
  return {};
}

struct RequestRow {
  std::string path;  // appended to the app origin of the style under test
  File file;
  // A view, so rows must give it a literal or other text that outlives them.
  std::string_view type;
};

std::vector<RequestRow> request_rows() {
  const std::string page = "text/html";
  // With the embedded table each of these answers 200, because a name that matches no key ends at
  // index.html. A percent-encoded NUL decodes to a real one and stays in the name, so
  // "/index.html%00" is a miss and not the page itself, although the body is the same. The script
  // tag ending in .svg shows that the type can follow the requested name even when the body is the
  // fallback page.
  return {
      // The origin itself.
      {"", File::Page, "text/html"},
      {"/", File::Page, "text/html"},
      {"/index.html", File::Page, "text/html"},
      {"/index.html?x=1#y", File::Page, "text/html"},
      {"/index.html#y?x=1", File::Page, "text/html"},
      {"?only=query", File::Page, "text/html"},
      {"#only-fragment", File::Page, "text/html"},
      {"/index", File::Page, "text/html"},
      // The module script and the style sheet.
      {"/assets/index-DdG3jFR9.js", File::Script, "text/javascript"},
      {"/assets/index-DdG3jFR9.js?v=2#top", File::Script, "text/javascript"},
      {"/assets/index-pSGieOOU.css", File::Style, "text/css"},
      {"/%61ssets/index-pSGieOOU.css", File::Style, "text/css"},
      {"/assets%2Findex-pSGieOOU.css", File::Style, "text/css"},
      {"/assets\\index-pSGieOOU.css", File::Style, "text/css"},
      {"/assets%5Cindex-pSGieOOU.css", File::Style, "text/css"},
      {"/assets//./index-pSGieOOU.css", File::Style, "text/css"},
      {"//./assets/.//index-pSGieOOU.css", File::Style, "text/css"},
      {"/assets/index-pSGieOOU.css/", File::Style, "text/css"},
      // Names that are no file end at the page, typed by what it is.
      {"/missing", File::Page, "text/html"},
      {"/missing.js", File::Page, "text/html"},
      {"/missing.css", File::Page, "text/html"},
      {"/missing/", File::Page, "text/html"},
      {"/assets/", File::Page, "text/html"},
      {"/assets/index-DdG3jFR9.JS", File::Page, "text/html"},
      {"/ASSETS/index-DdG3jFR9.js", File::Page, "text/html"},
      {"/assets/index-DdG3jFR9.js/index.html", File::Page, "text/html"},
      // Hostile paths.
      {"/..", File::Page, "text/html"},
      {"/../../../../etc/passwd", File::Page, "text/html"},
      {"/%2e%2e/%2e%2e/etc/passwd", File::Page, "text/html"},
      {"/..\\..\\..\\windows\\win.ini", File::Page, "text/html"},
      {"/assets/../assets/index-DdG3jFR9.js", File::Page, "text/html"},
      {"/" + std::string(20000, '.') + "/", File::Page, "text/html"},
      {"/" +
           [] {
             // Gives 15000 characters of "../" before a real file name. The segments are not
             // resolved, so the key doesn't match and the page arrives through the fallback.
             std::string dots;
             for (int i = 0; i < 5000; ++i) dots += "../";
             return dots;
           }() +
           "index.html",
       File::Page, "text/html"},
      {"/" + std::string(100000, 'a'), File::Page, "text/html"},
      {"/" + std::string(100000, '%'), File::Page, "text/html"},
      {"/%00", File::Page, "text/html"},
      {"/index.html%00", File::Page, "text/html"},
      {"/assets/index-DdG3jFR9.js%00", File::Page, "text/html"},
      {"/"s + '\0' + "index.html", File::Page, "text/html"},
      {"/%FF%FE", File::Page, "text/html"},
      {"/%C0%AF..%C0%AF", File::Page, "text/html"},
      {"/%E0%80%AFassets", File::Page, "text/html"},
      {"/%ED%A0%80.js", File::Page, "text/html"},
      {"/%", File::Page, "text/html"},
      {"/%4", File::Page, "text/html"},
      {"/%zz.css", File::Page, "text/html"},
      {"/\"quoted\"'single'", File::Page, "text/html"},
      {"/</script><script>alert(1)</script>", File::Page, "text/html"},
      {"/%3C%2Fscript%3E.svg", File::Page, "image/svg+xml"},
      {"/{}{0}%s%n", File::Page, "text/html"},
  };
}

// The parameter is the URL style, so each TEST_P below runs once per style.
class AssetServingTest : public ::testing::TestWithParam<UrlStyle> {};

TEST_P(AssetServingTest, RequestTable) {
  const UrlStyle style = GetParam();
  const AssetTable& table = embedded_assets();
  for (const auto& row : request_rows()) {
    const std::string url = origin_base(style) + row.path;
    // Some rows are 100000 characters long; the trace keeps the first 200.
    SCOPED_TRACE(url.size() > 200 ? url.substr(0, 200) + "..." : url);
    auto response = serve_app_request(table, url, options_for(style));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "Content-Type"), std::string(row.type));
    // Compared as a bool so that a failure doesn't print two whole files.
    EXPECT_TRUE(response.body == file_content(row.file)) << "wrong body";
  }
}

TEST_P(AssetServingTest, EveryResponseNamesTheWindowOriginAndNoPolicy) {
  const UrlStyle style = GetParam();
  const AssetTable& table = embedded_assets();
  // Without entries even the last fallback fails, so the same rows also cover the error response.
  AssetTable empty;
  for (const auto& row : request_rows()) {
    // The element type is spelled out because the two addresses differ in constness and a plain
    // braced list could not deduce one type.
    for (const AssetTable* t : std::initializer_list<const AssetTable*>{&table, &empty}) {
      auto response = serve_app_request(*t, origin_base(style) + row.path, options_for(style));
      EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), std::string(kMerchantOrigin));
      EXPECT_FALSE(header(response, "Content-Security-Policy"));
      // Content-Type and the origin header, and nothing else. A new header on these responses has
      // to be counted here.
      EXPECT_EQ(response.headers.size(), 2u);
    }
  }
}

TEST_P(AssetServingTest, FallbackDiagnosticsGoToTheHookOnly) {
  const UrlStyle style = GetParam();
  std::vector<std::string> lines;
  ServeOptions options = options_for(style);
  // Copies each line into a string, since the view need not stay valid after the hook returns. The
  // vector is captured by reference and must outlive the options.
  options.debug_log = [&](std::string_view line) { lines.emplace_back(line); };

  serve_app_request(embedded_assets(), origin_base(style) + "/missing", options);
  // One line precedes each fallback, in the order they are tried: the name with ".html", the name
  // as a directory with index.html, then the root page. The miss on the plain name has no line of
  // its own.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Asset `missing` not found; fallback to missing.html",
                       "Asset `missing` not found; fallback to missing/index.html",
                       "Asset `missing` not found; fallback to index.html",
                   }));

  // Emptied so that the next check sees only the direct hit, which must log nothing.
  lines.clear();
  serve_app_request(embedded_assets(), origin_base(style) + "/assets/index-DdG3jFR9.js", options);
  EXPECT_TRUE(lines.empty());

  // Without a hook the same request simply answers.
  auto quiet =
      serve_app_request(embedded_assets(), origin_base(style) + "/missing", options_for(style));
  EXPECT_EQ(quiet.status, 200);
}

INSTANTIATE_TEST_SUITE_P(BothUrlStyles, AssetServingTest,
                         ::testing::Values(UrlStyle::HttpHost, UrlStyle::CustomScheme),
                         [](const auto& info) {
                           // Becomes the suffix of the test name, where GoogleTest accepts only
                           // letters, digits and underscores.
                           return info.param == UrlStyle::HttpHost ? "HttpHost" : "CustomScheme";
                         });

TEST(AssetServingUrlTest, EachStyleRewritesOnlyItsOwnForm) {
  struct Row {
    UrlStyle style;
    std::string scheme;
    std::string url;
    File file;
  };
  // The body tells the cases apart, not the status: a URL that doesn't match the app origin still
  // answers 200, but with the page instead of the script its path names.
  const std::vector<Row> rows = {
      {UrlStyle::HttpHost, "http", "http://zunelo.localhost/assets/index-DdG3jFR9.js",
       File::Script},
      {UrlStyle::HttpHost, "https", "https://zunelo.localhost/assets/index-DdG3jFR9.js",
       File::Script},
      // Another scheme than the one in use is not the app origin: no path, the page.
      {UrlStyle::HttpHost, "http", "https://zunelo.localhost/assets/index-DdG3jFR9.js", File::Page},
      {UrlStyle::HttpHost, "http", "http://other.localhost/assets/index-DdG3jFR9.js", File::Page},
      {UrlStyle::HttpHost, "http", "http://zunelo.localhost.evil.example/assets/index-DdG3jFR9.js",
       File::Page},
      {UrlStyle::HttpHost, "http", "http://example.com/assets/index-DdG3jFR9.js", File::Page},
      {UrlStyle::CustomScheme, "http", "zunelo://localhost/assets/index-DdG3jFR9.js", File::Script},
      {UrlStyle::CustomScheme, "http", "http://zunelo.localhost/assets/index-DdG3jFR9.js",
       File::Page},
      {UrlStyle::CustomScheme, "http", "zunelo://localhostx/assets/index-DdG3jFR9.js", File::Page},
      {UrlStyle::CustomScheme, "http", "ipc://localhost/assets/index-DdG3jFR9.js", File::Page},
      {UrlStyle::CustomScheme, "http", "", File::Page},
      {UrlStyle::CustomScheme, "http", "zunelo:/localhost/assets/index-DdG3jFR9.js", File::Page},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    ServeOptions options = options_for(row.style);
    // Replaces the "http" from options_for(), so the https row is matched against an https origin.
    options.scheme = row.scheme;
    auto response = serve_app_request(embedded_assets(), row.url, options);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body == file_content(row.file));
  }
}

TEST(AssetServingUrlTest, RequestPath) {
  struct Row {
    UrlStyle style;
    std::string url;
    std::string path;
  };
  const std::vector<Row> rows = {
      {UrlStyle::HttpHost, "http://zunelo.localhost", ""},
      {UrlStyle::HttpHost, "http://zunelo.localhost/", "/"},
      {UrlStyle::HttpHost, "http://zunelo.localhost/a/b?c=d#e", "/a/b"},
      {UrlStyle::HttpHost, "http://zunelo.localhost/a#b?c", "/a"},
      {UrlStyle::HttpHost, "http://zunelo.localhost/x/http://zunelo.y", "/x/zunelo://y"},
      {UrlStyle::HttpHost, "zunelo://localhost/a", "/a"},
      {UrlStyle::CustomScheme, "zunelo://localhost/a%20b", "/a%20b"},
      {UrlStyle::CustomScheme, "zunelo://localhost?x", ""},
      {UrlStyle::CustomScheme, "http://zunelo.localhost/a", ""},
      {UrlStyle::CustomScheme, "ZUNELO://localhost/a", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(app_request_path(row.url, options_for(row.style)), row.path);
  }
}

TEST(AssetServingTableTest, ScriptBytesAreExact) {
  auto response =
      serve_app_request(embedded_assets(), "zunelo://localhost/assets/index-DdG3jFR9.js",
                        options_for(UrlStyle::CustomScheme));
  const std::string script = read_dist("assets/index-DdG3jFR9.js");
  // A missing file reads as empty, and the comparisons below would then say nothing about the
  // script.
  ASSERT_FALSE(script.empty());
  // Checked apart from the content so that a failure shows two numbers.
  EXPECT_EQ(response.body.size(), script.size());
  EXPECT_TRUE(response.body == script);
}

TEST(AssetServingTableTest, EveryFrontEndFileIsStoredUnderItsKey) {
  const auto& files = embedded_assets().files;
  // Exactly the three keys below; a front-end file added to the table needs a new count and key
  // here.
  EXPECT_EQ(files.size(), 3u);
  for (std::string key :
       {"/index.html", "/assets/index-DdG3jFR9.js", "/assets/index-pSGieOOU.css"}) {
    EXPECT_TRUE(files.contains(key)) << key;
    // Guards at(), which throws for an absent key and would end the test before the other keys are
    // checked.
    if (files.contains(key)) {
      // The stored form is compressed and so must be smaller than its source. Dropping the leading
      // slash turns the key into a path relative to the output directory.
      EXPECT_LT(files.at(key).size(), read_dist(key.substr(1)).size());
    }
  }
}

// A small table of our own: what falls through to what.
AssetTable small_table() {
  AssetTable table;
  table.files["/index.html"] = brotli("<!DOCTYPE html><p>home</p>");
  // Can't be decoded, so a request for "/page" has to move on to "/page/index.html".
  table.files["/page.html"] = "not a brotli stream";
  table.files["/page/index.html"] = brotli("<p>page index</p>");
  // The first three bytes of a good stream: corrupt by truncation rather than by content.
  table.files["/broken.css"] = brotli("body{}").substr(0, 3);
  table.files["/notes.txt"] = brotli("plain words");
  // 0xFF is never valid UTF-8, and 0xC3 needs a continuation byte but meets "(". Each becomes one
  // U+FFFD and the "(" survives.
  table.files["/bad.html"] = brotli("<p>\xFF\xC3(</p>");
  // Also invalid UTF-8, but not HTML, so these bytes must come back unchanged. The s suffix keeps
  // the embedded NUL, at which a plain literal would end.
  table.files["/raw.bin"] = brotli("\xFF\x00\xC3(\x80"s);
  table.files["/icon.svg"] = brotli("<svg xmlns='http://www.w3.org/2000/svg'/>");
  table.files["/shot.png"] = brotli("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s);
  table.files["/font.woff2"] = brotli("wOF2\x00\x01\x00\x00"s);
  // A key without an extension, found directly and typed by its content.
  table.files["/doc"] = brotli("<html><body>bare key</body></html>");
  return table;
}

TEST(AssetServingTableTest, SmallTableLookups) {
  struct Row {
    std::string path;
    int status;
    std::string type;
    std::string body;
  };
  // The corrupt "/page.html" has no "/page.html.html" or "/page.html/index.html" behind it and
  // ends at the home page. "/notes" ends there too, because only ".html" is ever appended, not
  // ".txt". "/bad" does reach "/bad.html" that way. The PNG and the font get their types from
  // their first bytes, as the extension table has no entry for either.
  const std::vector<Row> rows = {
      // A corrupt value counts as absent: the next fallback answers.
      {"/page", 200, "text/html", "<p>page index</p>"},
      {"/page.html", 200, "text/html", "<!DOCTYPE html><p>home</p>"},
      {"/broken.css", 200, "text/html", "<!DOCTYPE html><p>home</p>"},
      {"/notes.txt", 200, "text/plain", "plain words"},
      {"/notes", 200, "text/html", "<!DOCTYPE html><p>home</p>"},
      // HTML is read as text: invalid UTF-8 becomes U+FFFD; other files stay as stored.
      {"/bad.html", 200, "text/html", "<p>\xEF\xBF\xBD\xEF\xBF\xBD(</p>"},
      {"/bad", 200, "text/html", "<p>\xEF\xBF\xBD\xEF\xBF\xBD(</p>"},
      {"/raw.bin", 200, "application/octet-stream", "\xFF\x00\xC3(\x80"s},
      {"/icon.svg", 200, "image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'/>"},
      {"/shot.png", 200, "image/png", "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s},
      {"/font.woff2", 200, "font/woff2", "wOF2\x00\x01\x00\x00"s},
      {"/doc", 200, "text/html", "<html><body>bare key</body></html>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto response = serve_app_request(small_table(), "zunelo://localhost" + row.path,
                                      options_for(UrlStyle::CustomScheme));
    EXPECT_EQ(response.status, row.status);
    EXPECT_EQ(header(response, "Content-Type"), row.type);
    EXPECT_EQ(response.body, row.body);
  }
}

TEST(AssetServingTableTest, CorruptValueDiagnostics) {
  std::vector<std::string> lines;
  ServeOptions options = options_for(UrlStyle::CustomScheme);
  options.debug_log = [&](std::string_view line) { lines.emplace_back(line); };
  serve_app_request(small_table(), "zunelo://localhost/page", options);
  // A value that fails to decode is logged just like a missing key. There is no third line because
  // "/page/index.html" decodes and ends the search.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Asset `page` not found; fallback to page.html",
                       "Asset `page` not found; fallback to page/index.html",
                   }));
}

TEST(AssetServingTableTest, NothingFoundIsA500WithTheWorkingPath) {
  AssetTable no_index = small_table();
  // Breaks the last fallback while the other entries stay in place, so any path that finds nothing
  // of its own has nowhere left to go.
  no_index.files["/index.html"] = "corrupt";
  struct Row {
    std::string url;
    std::string body;
  };
  // The message carries the working path, after decoding and without its leading slash: "//twice"
  // loses one slash and keeps the other, a lone 0xFF becomes U+FFFD and a NUL stays in the text.
  // The "{}" row shows that a path is not read as a format string.
  const std::vector<Row> rows = {
      {"zunelo://localhost/missing", "asset not found: missing"},
      {"zunelo://localhost/", "asset not found: index.html"},
      {"zunelo://localhost", "asset not found: index.html"},
      {"zunelo://localhost/a/b/", "asset not found: a/b"},
      {"zunelo://localhost//twice", "asset not found: /twice"},
      {"zunelo://localhost/%E2%82%AC%FF", "asset not found: \xE2\x82\xAC\xEF\xBF\xBD"},
      {"zunelo://localhost/%00x", "asset not found: "s + '\0' + "x"},
      {"zunelo://localhost/{}", "asset not found: {}"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    auto response = serve_app_request(no_index, row.url, options_for(UrlStyle::CustomScheme));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(header(response, "Content-Type"), "text/plain");
    // Errors must name the window origin just as successful responses do.
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), std::string(kMerchantOrigin));
    EXPECT_EQ(response.body, row.body);
  }
}

TEST(AssetServingTableTest, ConfiguredPolicyRewritesHtmlOnly) {
  AssetTable table;
  table.files["/index.html"] = brotli(
      "<script nonce=\"__ZUNELO_SCRIPT_NONCE__\"></script><style "
      "nonce=\"__ZUNELO_STYLE_NONCE__\"></style>");
  table.files["/app.js"] = brotli("let nonce = '__ZUNELO_SCRIPT_NONCE__';");
  // Global hashes apply to each HTML page, while those in html_hashes apply only to the page under
  // that key. The entry for "/other.html" must therefore not show up in the policy for
  // "/index.html".
  table.global_hashes = {{CspHash::Kind::Script, "'sha256-AAAA'"}};
  table.html_hashes["/index.html"] = {{CspHash::Kind::Style, "'sha256-BBBB'"}};
  table.html_hashes["/other.html"] = {{CspHash::Kind::Script, "'sha256-CCCC'"}};

  ServeOptions options = options_for(UrlStyle::HttpHost);
  std::uint64_t next = 41;
  // The false leaves rewriting on. The counter increments before it returns, so the first nonce is
  // 42.
  options.csp = CspSettings{"default-src 'self'", false, [&] { return ++next; }};

  auto page = serve_app_request(table, "http://zunelo.localhost/", options);
  EXPECT_EQ(page.status, 200);
  // Script placeholders draw their numbers before style placeholders: 42, then 43.
  EXPECT_EQ(page.body, "<script nonce=\"42\"></script><style nonce=\"43\"></style>");
  // Neither script-src nor style-src is configured, so both are created, starting with 'self' and
  // followed by the nonces and then the hashes.
  EXPECT_EQ(header(page, "Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'nonce-42' 'sha256-AAAA'; style-src 'self' "
            "'nonce-43' 'sha256-BBBB'");
  EXPECT_EQ(page.headers.back().first, "Content-Security-Policy");

  auto script = serve_app_request(table, "http://zunelo.localhost/app.js", options);
  // The placeholder stays as written, because only HTML is rewritten.
  EXPECT_EQ(script.body, "let nonce = '__ZUNELO_SCRIPT_NONCE__';");
  EXPECT_FALSE(header(script, "Content-Security-Policy"));
}

}  // namespace
}  // namespace zunelo::bridge
