/*
 * Pins down the two steps from a URL path to a table key: working_path() decodes the path and
 * supplies the default page, and asset_key() normalizes the result into a key with a leading
 * slash. Neither resolves "..", which stays in the key as an ordinary name.
 */
#include "bridge/app_origin/asset_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/percent.hpp"

namespace zunelo::bridge {
namespace {

using namespace std::string_literals;

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(AssetPathTest, WorkingPath) {
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      {"", "index.html"},
      {"/", "index.html"},
      {"//", ""},
      {"/index.html", "index.html"},
      {"/a/b/", "a/b"},
      {"/a/b//", "a/b/"},
      {"a", "a"},
      // The trailing "/" is dropped before decoding; an encoded one stays.
      {"/%2F", "/"},
      {"/%2Fx", "/x"},
      {"%2F", ""},
      {"/%20", " "},
  };
  // The default name replaces only a path that is empty before decoding: "/" loses its slash and
  // becomes "index.html", while "//" still has "/" left, loses that as the leading slash and ends
  // empty.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(working_path(row.in), row.out);
  }
}

TEST(AssetPathTest, Key) {
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      {"index.html", "/index.html"},
      {"assets\\x.js", "/assets/x.js"},
      {"assets//./x.js", "/assets/x.js"},
      {"/assets/x.js/", "/assets/x.js"},
      {"./././a", "/a"},
      {"..", "/.."},
      {"a/../b", "/a/../b"},
      {"..\\..\\etc\\passwd", "/../../etc/passwd"},
      {"...", "/..."},
      {".hidden", "/.hidden"},
      {"", "/"},
      {"/", "/"},
      {"\\\\server\\share", "/server/share"},
      {"a\0b/c"s, "/a\0b/c"s},
      {"\"</script>\"", "/\"</script>\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.in));
    EXPECT_EQ(asset_key(row.in), row.out);
  }
}

TEST(AssetPathTest, LongInputs) {
  std::string dots;
  for (int i = 0; i < 10000; ++i) dots += "../";
  std::string key = asset_key(dots);
  // Each "../" yields "/..", so 10000 segments of three characters give 30000.
  EXPECT_EQ(key.size(), 30000u);
  EXPECT_TRUE(key.starts_with("/../.."));

  std::string escapes;
  for (int i = 0; i < 10000; ++i) escapes += "%FF";
  std::string decoded = percent_decode_lossy(escapes);
  // Each lone 0xFF becomes the three-byte U+FFFD: 10000 * 3.
  EXPECT_EQ(decoded.size(), 30000u);
  EXPECT_TRUE(decoded.starts_with(kFFFD));
}

}  // namespace
}  // namespace zunelo::bridge
