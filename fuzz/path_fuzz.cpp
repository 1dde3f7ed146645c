// Path cleaning and path encoding on arbitrary bytes: the cleaned path is canonical (a leading
// "/", no empty, "." or ".." segment), cleaning it again changes nothing, it keeps a trailing "/",
// and its encoding decodes back to it. escapeNonASCII leaves no byte outside printable ASCII.
// splitTarget gives only paths that start with "/" and hold valid UTF-8 without NUL, CR or LF, and
// an encoded path with a query splits back into both.
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "text/unicode.h"
#include "text/url.h"

namespace {

bool isCanonical(std::string_view path) {
  if (!path.starts_with('/')) return false;
  if (path == "/") return true;
  std::string_view rest = path.substr(1);
  if (rest.ends_with('/')) rest.remove_suffix(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest = rest.substr(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const std::string clean = cleanPath(path);
  check(isCanonical(clean), "a cleaned path is canonical");
  check(cleanPath(clean) == clean, "cleaning is idempotent");
  check(clean == "/" || clean.ends_with('/') == path.ends_with('/'),
        "a trailing slash is kept, and only then");
  if (path.starts_with('/') && isCanonical(path)) check(clean == path, "a canonical path stays");
  check(percentDecode(encodePath(clean), false) == clean, "an encoded path decodes back");
  if (const std::optional<RequestTarget> split = splitTarget(path)) {
    check(split->Path.starts_with('/'), "a split path starts with /");
    check(isValidUTF8(split->Path), "a split path is UTF-8");
    check(split->Path.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos,
          "a split path holds no NUL, CR or LF");
  }
  if (isValidUTF8(clean) &&
      clean.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos) {
    const std::optional<RequestTarget> split =
        splitTarget(encodePath(clean) + "?q=" + encodePath(path));
    check(split && split->Path == clean, "an encoded path splits back");
    check(split && split->RawQuery == "q=" + encodePath(path), "the query is kept as sent");
  }
  for (const char c : escapeNonASCII(path)) {
    const auto b = static_cast<unsigned char>(c);
    check(b >= 0x20 && b < 0x7f, "escapeNonASCII leaves printable ASCII only");
  }
  return 0;
}
