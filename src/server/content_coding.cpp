#include "server/content_coding.h"

#include <algorithm>
#include <optional>
#include <string>

#include "text/ascii.h"

namespace {

std::string_view trimOWS(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A weight in thousandths: "0" ["." 0*3DIGIT] or "1" ["." 0*3"0"]; nullopt when malformed.
std::optional<int> parseWeight(std::string_view text) {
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
  const std::string_view coding = trimOWS(element.substr(0, element.find(';')));
  int weight = 1000;
  for (std::size_t semi = element.find(';'); semi != std::string_view::npos;) {
    const std::size_t next = element.find(';', semi + 1);
    const std::string_view param = trimOWS(element.substr(semi + 1, next - semi - 1));
    semi = next;
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !equalsNoCaseASCII(trimOWS(param.substr(0, eq)), "q")) {
      continue;
    }
    const std::optional<int> q = parseWeight(trimOWS(param.substr(eq + 1)));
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

}  // namespace

Coding chooseCoding(std::string_view acceptEncoding) {
  Weights weights;
  for (std::size_t start = 0; start <= acceptEncoding.size();) {
    const std::size_t comma = std::min(acceptEncoding.find(',', start), acceptEncoding.size());
    addElement(weights, acceptEncoding.substr(start, comma - start));
    start = comma + 1;
  }
  const int any = weights.Any.value_or(0);
  const int brotli = weights.Brotli.value_or(any);
  const int gzip = weights.Gzip.value_or(any);
  const Coding best = brotli >= gzip ? Coding::Brotli : Coding::Gzip;
  const int weight = std::max(brotli, gzip);
  return weight > 0 && (!weights.Identity || weight >= *weights.Identity) ? best : Coding::Identity;
}

Coding chooseCoding(const Request& req) {
  std::string joined;
  bool any = false;
  for (const Header& h : req.Headers) {
    if (!equalsNoCaseASCII(h.Name, "Accept-Encoding")) continue;
    if (any) joined += ',';
    joined += h.Value;
    any = true;
  }
  return any ? chooseCoding(joined) : Coding::Identity;
}

std::string_view codingToken(Coding coding) {
  switch (coding) {
    case Coding::Gzip: return "gzip";
    case Coding::Brotli: return "br";
    case Coding::Identity: break;
  }
  return "identity";
}
