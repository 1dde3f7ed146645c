// The data file's text read into a DB, with Boost.JSON.
#include "store/data_file.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "store/data_file_fields.h"
#include "text/ascii.h"

// Boost.JSON is compiled here, its only home.
#include <boost/json/src.hpp>

namespace {

namespace json = boost::json;

// A real file nests five levels deep. The parser recurses once per level, so the bound also keeps
// deep garbage from exhausting the stack; it then fails with "too deep".
constexpr std::size_t kMaxDepth = 1000;

// The code unit of the escape "\uXXXX" starting at text[at], or -1.
int escapedCodeUnit(std::string_view text, std::size_t at) {
  constexpr std::size_t kEscapeSize = 6;
  if (at + kEscapeSize > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  unsigned unit = 0;
  const char* const end = text.data() + at + kEscapeSize;
  const auto [stop, ec] = std::from_chars(text.data() + at + 2, end, unit, 16);
  return ec == std::errc() && stop == end ? static_cast<int>(unit) : -1;
}

// Boost.JSON 1.81 refuses a whole file for one escaped surrogate without its partner ("\ud800"
// alone); such an escape becomes "\ufffd", of the same length, so that offsets in errors stay
// true. Every backslash starts an escape: within strings that is how JSON reads them, and the
// parser stops at any backslash outside one.
std::string withLoneSurrogatesReplaced(std::string text) {
  const auto surrogate = [&text](std::size_t at, int first) {
    const int unit = escapedCodeUnit(text, at);
    return unit >= first && unit < first + 0x400;
  };
  for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at)) {
    if (surrogate(at, 0xD800) && surrogate(at + 6, 0xDC00)) {
      at += 12;  // a pair
      continue;
    }
    if (surrogate(at, 0xD800) || surrogate(at, 0xDC00)) text.replace(at, 6, "\\ufffd");
    at += escapedCodeUnit(text, at) >= 0 ? 6 : 2;
  }
  return text;
}

Error wrongType(std::string_view key, std::string_view expected, const json::value& v) {
  const std::string where =
      key.empty() ? " at the top level" : " for key \"" + std::string(key) + '"';
  return Error::fail("cannot read " + std::string(json::to_string(v.kind())) + " as " +
                     std::string(expected) + where);
}

// null leaves any field at its zero value, so it is never a wrong type.
Error read(std::string_view key, const json::value& v, std::string& out) {
  if (v.is_string()) out = v.get_string();
  return v.is_string() || v.is_null() ? Error() : wrongType(key, "string", v);
}

Error read(std::string_view key, const json::value& v, bool& out) {
  if (v.is_bool()) out = v.get_bool();
  return v.is_bool() || v.is_null() ? Error() : wrongType(key, "bool", v);
}

// Only integral numbers fit: 1.0 or 1e3 is refused rather than silently converted.
Error read(std::string_view key, const json::value& v, std::int64_t& out) {
  if (v.is_int64()) out = v.get_int64();
  if (v.is_uint64()) return Error::fail("integer out of range for key \"" + std::string(key) + '"');
  return v.is_int64() || v.is_null() ? Error() : wrongType(key, "integer", v);
}

template <class Rec>
Error readObject(std::string_view key, const json::value& v, Rec& rec);

template <class T>
Error read(std::string_view key, const json::value& v, List<T>& out) {
  out = List<T>{};  // a later duplicate key replaces an earlier one whole
  if (v.is_null()) return {};
  if (!v.is_array()) return wrongType(key, "array", v);
  const json::array& items = v.get_array();
  out.markPresent();
  for (const json::value& item : items) {
    T rec;
    if (Error err = readObject(key, item, rec); !err.ok()) return err;
    out.pushBack(std::move(rec));
  }
  return {};
}

template <class Rec>
Error readObject(std::string_view key, const json::value& v, Rec& rec) {
  if (v.is_null()) return {};
  if (!v.is_object()) return wrongType(key, "object", v);
  Error err;
  // Members in file order, so that of two keys differing only in case the later one wins.
  for (const json::key_value_pair& member : v.get_object()) {
    const std::string_view memberKey(member.key().data(), member.key().size());
    auto field = [&](std::string_view fieldKey, auto& out) {
      if (err.ok() && equalsNoCaseASCII(memberKey, fieldKey)) {
        err = read(fieldKey, member.value(), out);
      }
    };
    describe(rec, field);
    if (!err.ok()) return err;
  }
  return {};
}

}  // namespace

Result<DB> parseDB(std::string_view given) {
  const std::string text = withLoneSurrogatesReplaced(std::string(given));
  json::parse_options options;
  // A stray byte in a hand-edited file should not stop the start; the writer turns it into
  // U+FFFD on the next save.
  options.allow_invalid_utf8 = true;
  options.max_depth = kMaxDepth;
  // The parsed values are freed at once with the resource, not element by element: faster, and
  // destroying a deep value does not recurse once per level.
  json::monotonic_resource memory;
  json::stream_parser parser({}, options);
  parser.reset(&memory);
  json::error_code ec;
  // write_some stops at the end of the first value, leaving whatever follows unread.
  const std::size_t consumed = parser.write_some(text.data(), text.size(), ec);
  if (!ec && !parser.done()) parser.finish(ec);
  if (ec) return Error::fail(ec.message() + " at byte " + std::to_string(consumed));
  const json::value root = parser.release();
  DB result;
  result.NextID = 0;
  result.NextRID = 0;
  if (Error err = readObject("", root, result); !err.ok()) return err;
  return result;
}
