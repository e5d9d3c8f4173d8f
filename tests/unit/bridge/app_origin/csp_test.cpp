/*
 * Checks how a Content-Security-Policy is parsed, written back and extended for a page.
 * apply_csp() replaces nonce placeholders in the HTML and adds the matching nonces and hashes to
 * script-src and style-src, unless rewriting is disabled for that directive. Most tests inject a
 * counter as the nonce source to get fixed output; the last one uses the built-in source.
 */
#include "bridge/app_origin/csp.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zunelo::bridge {
namespace {

// The count lives inside the lambda, so each call to counter() starts afresh, and a copy of the
// function counts on its own from where it was copied.
std::function<std::uint64_t()> counter(std::uint64_t start) {
  return [next = start]() mutable { return next++; };
}

TEST(CspTest, ParseAndWriteBack) {
  struct Row {
    CspPolicy policy;
    std::string text;
  };
  // A policy given as text keeps its directive order, while one given as a map comes out sorted by
  // name, so default-src precedes img-src in the last row. Sources keep their order within a
  // directive either way.
  const std::vector<Row> rows = {
      {"default-src 'self'", "default-src 'self'"},
      {"  default-src   'self'  https:  ;;img-src data:;",
       "default-src 'self' https:; img-src data:"},
      {"upgrade-insecure-requests; script-src 'none'",
       "upgrade-insecure-requests; script-src 'none'"},
      {"script-src a; script-src b", "script-src a"},  // a repeat is ignored
      {"", ""},
      {" ; ; ", ""},
      {"default-src\t'self'\nhttps:", "default-src 'self' https:"},
      {std::map<std::string, std::vector<std::string>>{{"img-src", {"data:", "'self'"}},
                                                       {"default-src", {"'self'"}}},
       "default-src 'self'; img-src data: 'self'"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(csp_to_string(parse_csp(row.policy)), row.text);
  }
}

TEST(CspTest, RewritingDisabled) {
  EXPECT_FALSE(rewriting_disabled(false, "script-src"));
  EXPECT_TRUE(rewriting_disabled(true, "script-src"));
  EXPECT_TRUE(rewriting_disabled(true, "style-src"));
  // A list disables just the directives it names, compared with exact case.
  std::vector<std::string> list = {"style-src"};
  EXPECT_TRUE(rewriting_disabled(list, "style-src"));
  EXPECT_FALSE(rewriting_disabled(list, "script-src"));
  EXPECT_FALSE(rewriting_disabled(std::vector<std::string>{"Script-Src"}, "script-src"));
}

const std::vector<CspHash> kHashes = {
    {CspHash::Kind::Script, "'sha256-script'"},
    {CspHash::Kind::Style, "'sha256-style'"},
};

TEST(CspTest, Apply) {
  struct Row {
    std::string name;
    CspPolicy policy;
    DisableAssetCspRewriting disable;
    std::string html;
    std::string out_html;
    std::string header;
  };
  // Numbers start at 10, with script placeholders served before style ones. Disabling a directive
  // stops only the additions to the header: the placeholder in the HTML is still replaced, so
  // "flag off for all" gives "10" beside an unchanged "script-src x". A missing directive is
  // created with 'self', and an existing one that lacks 'self' gets it after its own sources, as
  // in "'unsafe-inline' 'self'".
  const std::vector<Row> rows = {
      {"no placeholders", "default-src 'self'", false, "<p>x</p>", "<p>x</p>",
       "default-src 'self'; script-src 'self' 'sha256-script'; style-src 'self' 'sha256-style'"},
      {"one nonce each", "script-src 'self' https://cdn.example; style-src 'unsafe-inline'", false,
       "<script nonce=\"__ZUNELO_SCRIPT_NONCE__\"></script><style "
       "nonce=\"__ZUNELO_STYLE_NONCE__\"></style>",
       "<script nonce=\"10\"></script><style nonce=\"11\"></style>",
       "script-src 'self' https://cdn.example 'nonce-10' 'sha256-script'; style-src "
       "'unsafe-inline' 'self' 'nonce-11' 'sha256-style'"},
      {"every occurrence its own number", "script-src 'self'", false,
       "__ZUNELO_SCRIPT_NONCE____ZUNELO_SCRIPT_NONCE__ __ZUNELO_SCRIPT_NONCE__", "1011 12",
       "script-src 'self' 'nonce-10' 'nonce-11' 'nonce-12' 'sha256-script'; style-src 'self' "
       "'sha256-style'"},
      {"flag off for all", "script-src x", true, "__ZUNELO_SCRIPT_NONCE__", "10", "script-src x"},
      {"list names one directive", "script-src x", std::vector<std::string>{"script-src"},
       "__ZUNELO_STYLE_NONCE__", "10", "script-src x; style-src 'self' 'nonce-10' 'sha256-style'"},
      {"sources already present are not repeated", "script-src 'self' 'sha256-script'", false, "",
       "", "script-src 'self' 'sha256-script'; style-src 'self' 'sha256-style'"},
      {"hostile text is left alone", "default-src 'none'", false,
       "</script>\"'\\ __ZUNELO_SCRIPT_NONCE_ __zunelo_script_nonce__",
       "</script>\"'\\ __ZUNELO_SCRIPT_NONCE_ __zunelo_script_nonce__",
       "default-src 'none'; script-src 'self' 'sha256-script'; style-src 'self' 'sha256-style'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new counter for each row, so no row depends on how many nonces the earlier ones drew.
    auto result = apply_csp(row.html, kHashes, {row.policy, row.disable, counter(10)});
    EXPECT_EQ(result.html, row.out_html);
    EXPECT_EQ(result.header, row.header);
  }
}

TEST(CspTest, SystemNoncesAreFreshDecimalNumbers) {
  std::string html;
  // The brackets mark where each number starts and ends in the rewritten HTML.
  for (int i = 0; i < 8; ++i) html += "[__ZUNELO_SCRIPT_NONCE__]";
  // An empty function as the nonce source selects the built-in generator.
  auto result = apply_csp(html, {}, {"script-src 'self'", false, {}});
  std::set<std::string> nonces;
  std::size_t at = 0;
  while ((at = result.html.find('[', at)) != std::string::npos) {
    std::size_t end = result.html.find(']', at);
    std::string number = result.html.substr(at + 1, end - at - 1);
    EXPECT_FALSE(number.empty());
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    // A number in the page that is absent from the header would make the browser block that
    // script.
    EXPECT_NE(result.header.find("'nonce-" + number + "'"), std::string::npos);
    nonces.insert(number);
    // Continues from the closing bracket, so the next search finds the following number.
    at = end;
  }
  // The set drops repeats, so a size of 8 means that no two placeholders shared a nonce.
  EXPECT_EQ(nonces.size(), 8u);
}

}  // namespace
}  // namespace zunelo::bridge
