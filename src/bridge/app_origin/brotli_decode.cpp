/*
 * Decodes a Brotli stream held in memory by feeding it to the library's streaming decoder in
 * chunks and appending each round's output to a string. It succeeds only if the decoder reports
 * the end of the stream exactly where the input ends.
 */
#include "bridge/app_origin/brotli_decode.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace zunelo::bridge {
namespace {

constexpr std::size_t kBufferSize = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> brotli_decompress(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::string out;
  out.reserve(stored.size());
  std::array<std::uint8_t, kBufferSize> out_buffer{};
  const auto* input = reinterpret_cast<const std::uint8_t*>(stored.data());
  std::size_t consumed = 0;  // bytes of `stored` handed to the decoder so far
  const std::uint8_t* next_in = input;
  std::size_t available_in = 0;

  for (;;) {
    // Refill only once the decoder has used up the last chunk, since it may stop with input left
    // when its output buffer is full. 5,000 stored bytes go in as 4,096 and then 904.
    if (available_in == 0 && consumed < stored.size()) {
      next_in = input + consumed;
      available_in = std::min(kBufferSize, stored.size() - consumed);
      consumed += available_in;
    }
    std::uint8_t* next_out = out_buffer.data();
    std::size_t available_out = out_buffer.size();
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Output can come with a final result too, so append before looking at it.
    out.append(reinterpret_cast<const char*>(out_buffer.data()), out_buffer.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0 || consumed != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder wants more and there is none: the stream is truncated or empty. Without this
        // exit the loop would never end.
        if (available_in == 0 && consumed == stored.size()) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

}  // namespace zunelo::bridge
