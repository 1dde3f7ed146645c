// Query and form-body parsing on arbitrary input, given as "<Content-Type>\n<query>\n<body>".
// Accepted parameters are valid UTF-8, formValue finds the first of each name, and the parameters
// written out again as a URL-encoded text read back as the same list.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "server/form.h"
#include "text/unicode.h"

namespace {

std::string_view nextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return line;
}

// Every byte as %XX: the one encoding that needs no judgement about which bytes are safe.
std::string encodeAll(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 0xf];
  }
  return out;
}

std::string encodeParams(const std::vector<Param>& params) {
  std::string out;
  for (const Param& p : params) {
    if (!out.empty()) out += '&';
    out += encodeAll(p.Name) + "=" + encodeAll(p.Value);
  }
  return out;
}

bool sameParams(const std::vector<Param>& a, const std::vector<Param>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Name != b[i].Name || a[i].Value != b[i].Value) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  Request req;
  req.Headers.push_back({"Content-Type", std::string(nextLine(input))});
  req.RawQuery = std::string(nextLine(input));
  req.Body = std::string(input);
  if (!parseRequestParams(req).ok()) return 0;

  for (const std::vector<Param>* params : {&req.QueryParams, &req.BodyParams}) {
    for (const Param& p : *params) {
      check(isValidUTF8(p.Name) && isValidUTF8(p.Value), "accepted parameters are valid UTF-8");
    }
  }
  if (!req.BodyParams.empty()) {
    check(formValue(req, req.BodyParams.front().Name) == req.BodyParams.front().Value,
          "formValue takes the body's first value of a name");
  }
  if (!req.QueryParams.empty()) {
    check(queryValue(req, req.QueryParams.front().Name) == req.QueryParams.front().Value,
          "queryValue takes the query's first value of a name");
  }

  for (const std::vector<Param>* params : {&req.QueryParams, &req.BodyParams}) {
    Request again;
    again.RawQuery = encodeParams(*params);
    check(parseRequestParams(again).ok(), "encoded parameters parse");
    check(sameParams(again.QueryParams, *params), "encoded parameters read back as the same list");
  }
  return 0;
}
