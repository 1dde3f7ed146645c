// Path cleaning and path encoding on arbitrary bytes: the cleaned path is canonical (a leading
// "/", no empty, "." or ".." segment), cleaning it again changes nothing, it keeps a trailing "/",
// and its encoding decodes back to it. escapeNonASCII leaves no byte outside printable ASCII.
#include <string>
#include <string_view>

#include "fuzz_check.h"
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
  for (const char c : escapeNonASCII(path)) {
    const auto b = static_cast<unsigned char>(c);
    check(b >= 0x20 && b < 0x7f, "escapeNonASCII leaves printable ASCII only");
  }
  return 0;
}
