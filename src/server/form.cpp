// Query strings, URL-encoded and multipart/form-data bodies, and cookies.
#include "server/form.h"

#include <algorithm>
#include <vector>

#include "text/ascii.h"
#include "text/unicode.h"
#include "text/url.h"

namespace {

constexpr std::string_view kCRLF = "\r\n";

// The value of the first parameter of that name; null when none.
const std::string* findParam(const std::vector<Param>& params, std::string_view name) {
  const auto it =
      std::find_if(params.begin(), params.end(), [&](const Param& p) { return p.Name == name; });
  return it == params.end() ? nullptr : &it->Value;
}

Error addParam(std::vector<Param>& out, std::string name, std::string value) {
  if (!isValidUTF8(name) || !isValidUTF8(value)) {
    return Error::fail("Formularwert ist kein gültiges UTF-8");
  }
  out.push_back({std::move(name), std::move(value)});
  return {};
}

// "&"-separated name=value pairs, "+" as a blank, %XX escapes.
Error parseURLEncoded(std::string_view text, std::vector<Param>& out) {
  while (!text.empty()) {
    const std::string_view pair = takePart(text, "&");
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    std::optional<std::string> name = percentDecode(pair.substr(0, eq), true);
    std::optional<std::string> value = percentDecode(
        eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1), true);
    if (!name || !value) return Error::fail("ungültige Prozent-Kodierung");
    if (Error err = addParam(out, std::move(*name), std::move(*value)); !err.ok()) return err;
  }
  return {};
}

// A header value `type; key=value; key="quoted \" value"`: the type, lower-cased parameter names,
// unquoted values; nullopt when a quoted value is not closed.
struct HeaderValue {
  std::string Type;
  std::vector<Param> Params;
};

std::optional<HeaderValue> parseHeaderValue(std::string_view text) {
  HeaderValue out;
  std::size_t at = text.find(';');
  out.Type = lowerASCII(trimBlanks(text.substr(0, at)));
  while (at != std::string_view::npos && at < text.size()) {
    ++at;  // past ';'
    const std::size_t eq = text.find('=', at);
    const std::size_t semi = text.find(';', at);
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      at = semi;  // a parameter without value carries nothing we read
      continue;
    }
    std::string name = lowerASCII(trimBlanks(text.substr(at, eq - at)));
    std::size_t pos = eq + 1;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    std::string value;
    if (pos < text.size() && text[pos] == '"') {
      for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
        if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
        value += text[pos];
      }
      if (pos == text.size()) return std::nullopt;  // not closed
      at = text.find(';', pos + 1);
    } else {
      at = text.find(';', pos);
      value = std::string(trimBlanks(text.substr(pos, at - pos)));
    }
    out.Params.push_back({std::move(name), std::move(value)});
  }
  return out;
}

// The position of the next "\r\n--boundary" delimiter at or after from, one followed by "--" (the
// last one) or by blanks and a line end; npos when none.
std::size_t findDelimiter(std::string_view body, std::string_view delimiter, std::size_t from) {
  for (std::size_t at = body.find(delimiter, from); at != std::string_view::npos;
       at = body.find(delimiter, at + 1)) {
    std::size_t after = at + delimiter.size();
    if (body.substr(after, 2) == "--") return at;
    while (after < body.size() && (body[after] == ' ' || body[after] == '\t')) ++after;
    if (body.substr(after, 2) == kCRLF) return at;
  }
  return std::string_view::npos;
}

Error parseMultipart(std::string_view body, const std::string& boundary, std::vector<Param>& out) {
  Error malformed = Error::fail("fehlerhafter multipart-Inhalt");
  if (boundary.empty() || boundary.size() > 70) return malformed;
  const std::string delimiter = "\r\n--" + boundary;
  // After a line end, a delimiter that opens the body is found like one that follows a preamble.
  const std::string framed = "\r\n" + std::string(body);
  const std::string_view text = framed;
  std::size_t at = findDelimiter(text, delimiter, 0);
  if (at == std::string_view::npos) return malformed;

  for (;;) {
    std::size_t pos = at + delimiter.size();
    if (text.substr(pos, 2) == "--") return {};  // the final delimiter; an epilogue is ignored
    while (text[pos] == ' ' || text[pos] == '\t') ++pos;
    pos += kCRLF.size();

    at = findDelimiter(text, delimiter, pos);
    if (at == std::string_view::npos) return malformed;
    const std::string_view part = text.substr(pos, at - pos);

    if (part.starts_with(kCRLF)) continue;  // no header lines, so no Content-Disposition
    const std::size_t headersEnd = part.find("\r\n\r\n");
    if (headersEnd == std::string_view::npos) return malformed;
    const std::string_view content = part.substr(headersEnd + 4);
    std::optional<std::string_view> disposition;  // the first Content-Disposition
    for (std::string_view headers = part.substr(0, headersEnd); !headers.empty();) {
      const std::string_view line = takePart(headers, kCRLF);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) return malformed;
      if (!disposition &&
          equalsNoCaseASCII(trimBlanks(line.substr(0, colon)), "Content-Disposition")) {
        disposition = trimBlanks(line.substr(colon + 1));
      }
    }
    if (!disposition) continue;
    const std::optional<HeaderValue> parsed = parseHeaderValue(*disposition);
    if (!parsed) return malformed;
    const std::string* name = findParam(parsed->Params, "name");
    if (parsed->Type != "form-data" || name == nullptr || name->empty()) continue;
    // File uploads are no form values here.
    if (findParam(parsed->Params, "filename") || findParam(parsed->Params, "filename*")) continue;
    if (Error err = addParam(out, *name, std::string(content)); !err.ok()) return err;
  }
}

// The body's fields, by its media type; other bodies carry none.
Error parseBody(const Request& req, std::vector<Param>& out) {
  const std::string_view contentType = req.header("Content-Type");
  if (contentType.empty()) return {};
  const std::optional<HeaderValue> type = parseHeaderValue(contentType);
  if (!type) return Error::fail("fehlerhafter Content-Type");
  if (type->Type == "application/x-www-form-urlencoded") return parseURLEncoded(req.Body, out);
  if (type->Type == "multipart/form-data") {
    const std::string* boundary = findParam(type->Params, "boundary");
    if (boundary == nullptr) return Error::fail("multipart ohne boundary");
    return parseMultipart(req.Body, *boundary, out);
  }
  return {};
}

// cookie-octet: visible ASCII but for the double quote, comma, semicolon and backslash.
bool isCookieOctet(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b == 0x21 || (b >= 0x23 && b <= 0x2b) || (b >= 0x2d && b <= 0x3a) ||
         (b >= 0x3c && b <= 0x5b) || (b >= 0x5d && b <= 0x7e);
}

}  // namespace

Error parseRequestParams(Request& req) {
  std::vector<Param> query;
  if (Error err = parseURLEncoded(req.RawQuery, query); !err.ok()) return err;
  std::vector<Param> body;
  if (Error err = parseBody(req, body); !err.ok()) return err;
  req.QueryParams = std::move(query);
  req.BodyParams = std::move(body);
  return {};
}

std::string formValue(const Request& req, std::string_view name) {
  const std::string* value = findParam(req.BodyParams, name);
  if (value == nullptr) value = findParam(req.QueryParams, name);
  return value == nullptr ? std::string() : *value;
}

std::string queryValue(const Request& req, std::string_view name) {
  const std::string* value = findParam(req.QueryParams, name);
  return value == nullptr ? std::string() : *value;
}

std::optional<std::string> cookieValue(const Request& req, std::string_view name) {
  for (const Header& h : req.Headers) {
    if (!equalsNoCaseASCII(h.Name, "Cookie")) continue;
    for (std::string_view cookies = h.Value; !cookies.empty();) {
      const std::string_view pair = trimBlanks(takePart(cookies, ";"));
      const std::size_t eq = pair.find('=');
      if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
      std::string_view value = pair.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      if (std::all_of(value.begin(), value.end(), isCookieOctet)) return std::string(value);
    }
  }
  return std::nullopt;
}
