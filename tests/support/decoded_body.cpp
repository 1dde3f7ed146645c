/*
 * Picks a decoder by the exact coding token and returns the whole decoded body, or one fixed
 * marker text for an unknown coding or failed decoding. Gzip is retried with ever larger buffers,
 * brotli is drained chunk by chunk, and a size cap ends both loops.
 */
#include "support/decoded_body.h"

#include <brotli/decode.h>
#include <libdeflate.h>

#include <memory>

namespace {

constexpr std::string_view kUndecodable = "(undecodable)";
constexpr std::size_t kMaxDecoded = 64 << 20;

std::string gunzip(std::string_view body) {
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
      libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  // Whole-buffer decoding needs room for all of it: grow until it fits.
  for (std::size_t room = body.size() * 4 + 64; room <= kMaxDecoded; room *= 4) {
    std::string out(room, '\0');
    std::size_t got = 0;
    const libdeflate_result result =
        libdeflate_gzip_decompress(d.get(), body.data(), body.size(), out.data(), out.size(), &got);
    if (result == LIBDEFLATE_SUCCESS) return out.substr(0, got);
    // Damaged data would fail at every size, so only a lack of space earns another round.
    if (result != LIBDEFLATE_INSUFFICIENT_SPACE) break;
  }
  return std::string(kUndecodable);
}

std::string unbrotli(std::string_view body) {
  std::string out;
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> d(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  std::size_t availableIn = body.size();
  const auto* next = reinterpret_cast<const std::uint8_t*>(body.data());
  for (;;) {
    std::uint8_t chunk[65536];
    std::size_t availableOut = sizeof chunk;
    std::uint8_t* to = chunk;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(d.get(), &availableIn, &next, &availableOut, &to, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - availableOut);
    // Success with input left over means that bytes follow the stream; it then ends at the break
    // below as undecodable.
    if (result == BROTLI_DECODER_RESULT_SUCCESS && availableIn == 0) return out;
    // The whole body was handed over at the start, so a call for more input means it is cut short.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT || out.size() > kMaxDecoded) break;
  }
  return std::string(kUndecodable);
}

}  // namespace

std::string decodedBody(std::string_view body, std::string_view coding) {
  if (coding == "gzip") return gunzip(body);
  if (coding == "br") return unbrotli(body);
  if (coding.empty() || coding == "identity") return std::string(body);
  return std::string(kUndecodable);
}
