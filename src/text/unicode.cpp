// The only unit that uses ICU.
#include "text/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace {

// The code point at text[i], advancing i; U+FFFD for a byte that starts no valid sequence.
UChar32 nextCodePoint(std::string_view text, std::size_t& i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto at = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(bytes, at, length, c);
  i = static_cast<std::size_t>(at);
  return c < 0 ? 0xFFFD : c;
}

// The embeddings, overrides and isolates reach past the end of the text they stand in, up to the
// end of its paragraph; the marks U+200E, U+200F and U+061C only weigh on their neighbours.
bool isBidiControl(UChar32 c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

template <class Map>
std::string mapEach(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const UChar32 c = map(nextCodePoint(text, i));  // always a valid code point
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, c);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

}  // namespace

bool isValidUTF8(std::string_view text) {
  // Measured only, into no room: valid text ends in U_BUFFER_OVERFLOW_ERROR (or none when empty).
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, nullptr, text.data(), static_cast<std::int32_t>(text.size()), &error);
  return error != U_INVALID_CHAR_FOUND;
}

std::string trimSpace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;  // one past the last character that is not white space
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (u_isUWhiteSpace(nextCodePoint(text, i)) != 0) continue;
    begin = std::min(begin, at);
    end = i;
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

bool hasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const UChar32 c = nextCodePoint(text, i);
    if (u_charType(c) == U_CONTROL_CHAR || isBidiControl(c)) return true;
  }
  return false;
}

std::string toLowerSimple(std::string_view text) { return mapEach(text, u_tolower); }

std::string foldSimple(std::string_view text) {
  return mapEach(text, [](UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); });
}

bool equalFoldSimple(std::string_view a, std::string_view b) {
  return foldSimple(a) == foldSimple(b);
}

std::string cutToBytes(std::string_view text, std::size_t maxBytes) {
  static constexpr std::string_view kMark = "…";
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t end = maxBytes - kMark.size();
  // Back over continuation bytes, so that no character is split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)).append(kMark);
}
