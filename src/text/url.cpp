#include "text/url.h"

#include <boost/url/encode.hpp>
#include <boost/url/grammar/charset.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/src.hpp>  // Boost.URL is compiled here, once, from its headers

#include <algorithm>

#include "text/unicode.h"

std::string escapeNonASCII(std::string_view target) {
  // By hand: Boost.URL's encode never keeps "%", which a target keeps as it is.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(target.size());
  for (const char ch : target) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 || b < 0x20 || b == 0x7f) {
      out.append({'%', kHex[b >> 4], kHex[b & 0xf]});
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
  const auto checked = boost::urls::make_pct_string_view(text);
  if (checked.has_error()) return std::nullopt;
  return checked->decode(boost::urls::encoding_opts(plusAsSpace));
}

std::string encodePath(std::string_view path) {
  // Segments may hold pchars; "/" separates them and stays as it is.
  static constexpr auto kPathChars = boost::urls::pchars + '/';
  // "%" and "?" are not pchars and get escaped, which is what makes the path read back the same:
  // "/a?b" becomes "/a%3Fb".
  return boost::urls::encode(path, kPathChars);
}

std::string cleanPath(std::string_view path) {
  std::string out;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view segment = path.substr(at, end - at);
    if (segment == "..") {
      out.erase(std::min(out.rfind('/'), out.size()));  // nothing to take back at the root
    } else if (!segment.empty() && segment != ".") {
      (out += '/') += segment;
    }
    at = end + 1;
  }
  if (out.empty()) return "/";
  if (path.ends_with('/')) out += '/';
  return out;
}

std::optional<RequestTarget> splitTarget(std::string_view target) {
  // An absolute-form target names the path after its authority.
  if (const std::size_t scheme = target.find("://");
      !target.starts_with('/') && scheme != std::string_view::npos) {
    const std::size_t slash = target.find_first_of("/?", scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    if (target.starts_with('?')) return std::nullopt;
  }
  if (!target.starts_with('/')) return std::nullopt;
  const std::size_t question = target.find('?');
  // Split first, decode after: an escaped "?" stays in the path, so "/a%3Fb?c" gives the path
  // "/a?b" and the query "c". A "+" in a path stays a plus.
  std::optional<std::string> path = percentDecode(target.substr(0, question), false);
  // Checked on the decoded path, where "%00" or "%0d" has become a real byte. The length 3 is
  // needed because the set begins with NUL, which would otherwise end it at once.
  if (!path || path->find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos ||
      !isValidUTF8(*path)) {
    return std::nullopt;
  }
  RequestTarget split{std::move(*path), {}};
  if (question != std::string_view::npos) split.RawQuery = std::string(target.substr(question + 1));
  return split;
}
