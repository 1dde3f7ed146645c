// Percent-coding through Boost.URL; path cleaning by hand (a few lines of segment logic).
#include "text/url.h"

#include <boost/url/grammar/charset.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/src.hpp>  // Boost.URL is compiled here, once, from its headers

#include <vector>

std::string escapeNonASCII(std::string_view target) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(target.size());
  for (const char ch : target) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 || b < 0x20 || b == 0x7f) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xf];
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
  auto checked = boost::urls::make_pct_string_view(text);
  if (checked.has_error()) return std::nullopt;
  boost::urls::encoding_opts opts;
  opts.space_as_plus = plusAsSpace;
  std::string out;
  out.resize(checked->decoded_size());
  checked->decode(opts, boost::urls::string_token::assign_to(out));
  return out;
}

std::string encodePath(std::string_view path) {
  // Segments may hold pchars; "/" separates them and stays as it is.
  static constexpr auto kPathChars = boost::urls::pchars + '/';
  return boost::urls::encode(path, kPathChars);
}

std::string cleanPath(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(at, end - at);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  if (out.empty()) return "/";
  if (path.ends_with('/')) out += '/';
  return out;
}
