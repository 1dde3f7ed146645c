#include "server/content_coding.h"

#include <brotli/encode.h>
#include <libdeflate.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "server/form.h"
#include "text/ascii.h"

namespace {

// A weight in thousandths: "0" ["." 0*3DIGIT] or "1" ["." 0*3"0"]; nullopt when malformed.
std::optional<int> parseWeight(std::string_view text) {
  // The longest legal form has five characters, as "0.125". In the loop below, "0.75" adds 7 * 100
  // and 5 * 10, which gives 750.
  if (text.empty() || text.size() > 5 || (text[0] != '0' && text[0] != '1')) return std::nullopt;
  int thousandths = text[0] == '1' ? 1000 : 0;
  if (text.size() == 1) return thousandths;
  if (text[1] != '.') return std::nullopt;
  int scale = 100;
  for (const char c : text.substr(2)) {
    if (c < '0' || c > '9' || (thousandths == 1000 && c != '0')) return std::nullopt;
    thousandths += (c - '0') * scale;
    scale /= 10;
  }
  return thousandths;
}

struct Weights {
  std::optional<int> Brotli;
  std::optional<int> Gzip;
  std::optional<int> Identity;
  std::optional<int> Any;  // "*"
};

// Adds one list element, "coding *( OWS ";" OWS parameter )", to weights.
void addElement(Weights& weights, std::string_view element) {
  const std::string_view coding = trimBlanks(takePart(element, ";"));
  int weight = 1000;
  while (!element.empty()) {
    const std::string_view param = trimBlanks(takePart(element, ";"));
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !equalsNoCaseASCII(trimBlanks(param.substr(0, eq)), "q")) {
      continue;
    }
    const std::optional<int> q = parseWeight(trimBlanks(param.substr(eq + 1)));
    if (!q) return;
    weight = *q;
  }
  if (equalsNoCaseASCII(coding, "br")) {
    weights.Brotli = weight;
  } else if (equalsNoCaseASCII(coding, "gzip") || equalsNoCaseASCII(coding, "x-gzip")) {
    weights.Gzip = weight;
  } else if (equalsNoCaseASCII(coding, "identity")) {
    weights.Identity = weight;
  } else if (coding == "*") {
    weights.Any = weight;
  }
}

// A large answer (the admin's dashboard) is coded afresh after every change: it takes the fast
// levels (docs/performance.md).
constexpr std::size_t kLargeBody = 256 << 10;

Result<std::string> gzip(std::string_view body) {
  const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(body.size() >= kLargeBody ? 1 : 6), &libdeflate_free_compressor);
  if (!compressor) return Error::fail("gzip: kein Speicher");
  std::string out(libdeflate_gzip_compress_bound(compressor.get(), body.size()), '\0');
  const std::size_t size =
      libdeflate_gzip_compress(compressor.get(), body.data(), body.size(), out.data(), out.size());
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

}  // namespace

Coding chooseCoding(const Request& req) {
  Weights weights;
  for (const Header& h : req.Headers) {
    if (!equalsNoCaseASCII(h.Name, "Accept-Encoding")) continue;
    for (std::string_view list = h.Value; !list.empty();) addElement(weights, takePart(list, ","));
  }
  const int any = weights.Any.value_or(0);
  const int brotli = weights.Brotli.value_or(any);
  const int gzip = weights.Gzip.value_or(any);
  const Coding best = brotli >= gzip ? Coding::Brotli : Coding::Gzip;
  const int weight = std::max(brotli, gzip);
  return weight > 0 && (!weights.Identity || weight >= *weights.Identity) ? best : Coding::Identity;
}

std::string_view codingToken(Coding coding) {
  switch (coding) {
    case Coding::Gzip: return "gzip";
    case Coding::Brotli: return "br";
    case Coding::Identity: break;
  }
  return "identity";
}

Result<std::string> compress(std::string_view body, Coding coding) {
  switch (coding) {
    case Coding::Gzip: return gzip(body);
    case Coding::Brotli: return brotli(body);
    case Coding::Identity: break;
  }
  return std::string(body);
}

void encodeForClient(Coding accepted, Response& res) {
  Coding coding = res.Coded.value_or(accepted);
  if (!res.Coded && (res.Status != 200 || !res.Body)) return;
  if (!res.Coded && coding != Coding::Identity) {
    Result<std::string> coded = compress(*res.Body, coding);
    if (coded.ok()) {
      res.Body = std::make_shared<const std::string>(std::move(coded.value()));
    } else {
      coding = Coding::Identity;
    }
  }
  res.Headers.push_back({"Vary", "Accept-Encoding"});
  if (coding != Coding::Identity) {
    res.Headers.push_back({"Content-Encoding", std::string(codingToken(coding))});
  }
}
