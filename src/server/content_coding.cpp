#include "server/content_coding.h"

#include <algorithm>
#include <optional>

#include "text/ascii.h"

namespace {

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
  const std::string_view coding = trimBlanks(element.substr(0, element.find(';')));
  int weight = 1000;
  for (std::size_t semi = element.find(';'); semi != std::string_view::npos;) {
    const std::size_t next = element.find(';', semi + 1);
    const std::string_view param = trimBlanks(element.substr(semi + 1, next - semi - 1));
    semi = next;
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

// Adds the elements of one comma-separated list; several header lines add to the same weights.
void addList(Weights& weights, std::string_view list) {
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    addElement(weights, list.substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace

Coding chooseCoding(const Request& req) {
  Weights weights;
  for (const Header& h : req.Headers) {
    if (equalsNoCaseASCII(h.Name, "Accept-Encoding")) addList(weights, h.Value);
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
