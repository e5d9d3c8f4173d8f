/*
 * Checks the digest, Base64 and source-expression helpers against fixed answers, then ties the
 * embedded asset table to the script in the front-end output. Digests pass through hex() so that a
 * mismatch prints as text. The last test reads from ZUNELO_DIST_DIR, so it holds only when the
 * table was made from that same output.
 */
#include "bridge/app_origin/asset_hash.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/app_origin/assets.hpp"

namespace zunelo::bridge {
namespace {

std::string hex(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : digest) {
    // High nibble first: byte 0xE3 gives "e3".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST(AssetHashTest, Sha256KnownAnswers) {
  struct Row {
    std::string input, digest;
  };
  // With 55 bytes, the marker byte and the 8-byte length fill one 64-byte block exactly (55 + 1 +
  // 8); 56 bytes push the length into a second block.
  const std::vector<Row> rows = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Lengths around the padding boundary.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const auto& row : rows) {
    // Traces the length only, as one input is a million bytes long.
    SCOPED_TRACE(row.input.size());
    EXPECT_EQ(hex(sha256(row.input)), row.digest);
  }
}

TEST(AssetHashTest, Base64) {
  struct Row {
    std::string in, out;
  };
  const std::vector<Row> rows = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF\x00", 4), "+/+/AA=="},
  };
  for (const auto& row : rows) EXPECT_EQ(base64_encode(row.in), row.out);
}

TEST(AssetHashTest, SourceExpression) {
  EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AssetHashTest, TableHoldsTheModuleScriptHash) {
  std::ifstream in(std::string(ZUNELO_DIST_DIR) + "/assets/index-DdG3jFR9.js", std::ios::binary);
  std::ostringstream script;
  script << in.rdbuf();
  // A file that fails to open leaves the stream empty, so stop before hashing nothing.
  ASSERT_FALSE(script.str().empty());
  const auto& table = embedded_assets();
  // Must be an ASSERT, because element 0 is read next.
  ASSERT_EQ(table.global_hashes.size(), 1u);
  EXPECT_EQ(table.global_hashes[0].kind, CspHash::Kind::Script);
  EXPECT_EQ(table.global_hashes[0].source, sha256_source(script.str()));
  EXPECT_TRUE(table.html_hashes.empty());
}

}  // namespace
}  // namespace zunelo::bridge
