#include "bridge/app_origin/brotli_decode.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zunelo::bridge {
namespace {

using namespace std::string_literals;

std::string compress(std::string_view content, int quality = BROTLI_DEFAULT_QUALITY) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    content.size(),
                                    reinterpret_cast<const std::uint8_t*>(content.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

std::string random_bytes(std::size_t n) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 engine(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(engine());
  return out;
}

TEST(BrotliDecodeTest, RoundTrips) {
  const std::vector<std::string> contents = {
      "",
      "x",
      std::string(4096, 'a'),     // exactly one output buffer
      std::string(4097, 'b'),     // one byte over
      std::string(1 << 20, 'c'),  // output many times the input
      random_bytes(20000),        // incompressible: input spans several buffers
      "\0\xFF</script>\"\\"s,
  };
  for (const auto& content : contents) {
    SCOPED_TRACE(content.size());
    for (int quality : {0, 5, 11}) {
      auto out = brotli_decompress(compress(content, quality));
      ASSERT_TRUE(out);
      EXPECT_TRUE(*out == content);
    }
  }
}

TEST(BrotliDecodeTest, BadStreamsAreNothing) {
  // Random bytes hardly compress, so a cut at half the length falls inside the data.
  const std::string good = compress(random_bytes(10000));
  struct Row {
    std::string name;
    std::string stored;
  };
  const std::vector<Row> rows = {
      {"empty", ""},
      {"text", "not a brotli stream at all"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"truncated by one", good.substr(0, good.size() - 1)},
      {"trailing bytes", good + "junk"},
      {"two streams", compress("a") + compress("b")},
      {"nul bytes", std::string(64, '\0')},
  };
  // Input left over after a complete stream is an error too, even when it is a second valid
  // stream.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(brotli_decompress(row.stored));
  }
}

}  // namespace
}  // namespace zunelo::bridge
