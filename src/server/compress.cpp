#include "server/compress.h"

#include <brotli/encode.h>
#include <libdeflate.h>

#include <memory>

namespace {

// A large answer (the admin's dashboard) is coded afresh after every change, so it takes the fast
// levels, libdeflate 1 and brotli 1, instead of 6 and 5; smaller ones take the better ratio
// (docs/performance.md has the figures).
constexpr std::size_t kLargeBody = 256 << 10;

Result<std::string> gzip(std::string_view body) {
  // A compressor holds some hundred kB of tables; each thread makes one per level once.
  using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;
  thread_local const Compressor fast(libdeflate_alloc_compressor(1), &libdeflate_free_compressor);
  thread_local const Compressor dense(libdeflate_alloc_compressor(6), &libdeflate_free_compressor);
  libdeflate_compressor* compressor = body.size() >= kLargeBody ? fast.get() : dense.get();
  if (compressor == nullptr) return Error::fail("gzip: kein Speicher");
  std::string out(libdeflate_gzip_compress_bound(compressor, body.size()), '\0');
  const std::size_t size =
      libdeflate_gzip_compress(compressor, body.data(), body.size(), out.data(), out.size());
  if (size == 0) return Error::fail("gzip fehlgeschlagen");
  out.resize(size);
  return out;
}

Result<std::string> brotli(std::string_view body) {
  std::size_t size = BrotliEncoderMaxCompressedSize(body.size());
  if (size == 0) return Error::fail("br: Eingabe zu groß");
  std::string out(size, '\0');
  const int quality = body.size() >= kLargeBody ? 1 : 5;
  if (BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, body.size(),
                            reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE) {
    return Error::fail("br fehlgeschlagen");
  }
  out.resize(size);
  return out;
}

// Adds "Vary: Accept-Encoding" to res, and Content-Encoding when coding is not identity.
void markCoding(Response& res, Coding coding) {
  res.Headers.push_back({"Vary", "Accept-Encoding"});
  if (coding != Coding::Identity) {
    res.Headers.push_back({"Content-Encoding", std::string(codingToken(coding))});
  }
}

}  // namespace

Result<std::string> compress(std::string_view body, Coding coding) {
  switch (coding) {
    case Coding::Gzip: return gzip(body);
    case Coding::Brotli: return brotli(body);
    case Coding::Identity: break;
  }
  return std::string(body);
}

void encodeForClient(Coding accepted, Response& res) {
  if (res.Coded) return markCoding(res, *res.Coded);
  if (res.Status != 200 || !res.Body) return;
  Coding coding = accepted;
  if (coding != Coding::Identity) {
    Result<std::string> coded = compress(*res.Body, coding);
    if (coded.ok()) {
      res.Body = std::make_shared<const std::string>(std::move(coded.value()));
    } else {
      coding = Coding::Identity;
    }
  }
  markCoding(res, coding);
}
