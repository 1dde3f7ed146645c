// The data file's text from a DB, written by hand: no Debian JSON library produces this exact
// layout and set of escapes. The writer keeps each list element's text of the last save and
// refers to it while the element is unchanged.
#include "store/data_file_writer.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/data_file_fields.h"
#include "store/per_chunk.h"

namespace {

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the byte starts none.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data() + i);
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(s.size() - i, U8_MAX_LENGTH));
  std::int32_t at = 0;
  UChar32 c = 0;
  U8_NEXT(bytes, at, length, c);
  return c < 0 ? 0 : static_cast<std::size_t>(at);
}

// Escaped: '"', '\\', control characters, '<', '>' and '&' (so that the text is safe inside HTML
// too), U+2028 and U+2029 (they end lines in JavaScript); a byte of no well-formed sequence
// becomes U+FFFD.
void writeString(std::string& out, std::string_view s) {
  constexpr std::string_view kHex = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t run = i;
    const auto plain = [](unsigned char b) {
      return b >= 0x20 && b < 0x80 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
    };
    while (i < s.size() && plain(static_cast<unsigned char>(s[i]))) ++i;
    out.append(s, run, i - run);
    if (i == s.size()) break;

    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      const std::size_t len = utf8SequenceLength(s, i);
      const std::string_view sequence = s.substr(i, len);
      if (sequence == "\u2028" || sequence == "\u2029") {
        out += sequence == "\u2028" ? "\\u2028" : "\\u2029";
      } else {
        out += len != 0 ? sequence : "\\ufffd";
      }
      i += len != 0 ? len : 1;
      continue;
    }
    ++i;
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
  }
  out += '"';
}

// null, [] or "[", what writeElements appends, the closing line.
template <class T, class ElementsWriter>
void writeList(std::string& out, const List<T>& items, int depth, ElementsWriter&& writeElements) {
  if (!items.present()) {
    out += "null";
  } else if (items.empty()) {
    out += "[]";
  } else {
    out += '[';
    writeElements();
    newline(out, depth);
    out += ']';
  }
}

// rec's members in file order.
template <class Rec, class ListWriter>
void writeObject(std::string& out, const Rec& rec, int depth, ListWriter& writeLists) {
  out += '{';
  bool first = true;
  auto member = [&](std::string_view key, const auto& v) {
    if (!first) out += ',';
    first = false;
    newline(out, depth + 1);
    out += '"';
    out += key;  // keys need no escaping
    out += "\": ";
    using Value = std::remove_cvref_t<decltype(v)>;
    if constexpr (std::is_same_v<Value, std::string>) {
      writeString(out, v);
    } else if constexpr (std::is_same_v<Value, bool>) {
      out += v ? "true" : "false";
    } else if constexpr (std::is_same_v<Value, std::int64_t>) {
      out += std::to_string(v);
    } else {
      writeLists(out, v, depth + 1);
    }
  };
  describe(rec, member);
  newline(out, depth);
  out += '}';
}

// An element of a list at depth with the separator in front of it, the comma included (the
// caller drops it for the first), so that the text does not depend on where the element stands.
template <class Rec, class ListWriter>
void writeElement(std::string& out, const Rec& rec, int depth, ListWriter& writeLists) {
  out += ',';
  newline(out, depth + 1);
  writeObject(out, rec, depth + 1, writeLists);
}

// Writes every list whole.
struct WholeLists {
  template <class T>
  void operator()(std::string& out, const List<T>& items, int depth) {
    writeList(out, items, depth, [&] {
      const std::size_t first = out.size();
      for (const T& item : items) writeElement(out, item, depth, *this);
      out.erase(first, 1);
    });
  }
};

}  // namespace

std::string serializeDB(const DB& d) {
  std::string out;
  WholeLists whole;
  writeObject(out, d, 0, whole);
  out += '\n';
  return out;
}

// The texts of a chunk's elements, one after the other, each with its separator (writeElement).
// A sequence as valuesPerRecord fills one, hence std::vector's names.
class DataFileWriter::ElementTexts {
 public:
  void reserve(std::size_t n) { ends_.reserve(n); }
  void push_back(std::string_view element) {  // NOLINT(readability-identifier-naming)
    text_ += element;
    ends_.push_back(text_.size());
  }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  std::string_view all() const { return text_; }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;  // where each element's text ends
};

std::span<const std::string_view> DataFileWriter::serialize(const DB& d) {
  frame_.clear();
  text_.clear();
  // The frame's pieces go between the lists' elements; their places in text_ are kept here with
  // where each ends in the frame, and filled once the frame is whole.
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  WholeLists whole;
  auto keptLists = [&](std::string& out, const auto& items, int depth) {
    auto& elementTexts = texts(items);
    elementTexts = valuesPerRecord(items, elementTexts, [&](const auto& rec) {
      std::string text;
      writeElement(text, rec, depth, whole);
      return text;
    });
    writeList(out, items, depth, [&] {
      cuts.emplace_back(text_.size(), out.size());
      text_.emplace_back();
      for (const auto& kept : elementTexts) text_.push_back(kept.Value->all());
      text_[cuts.back().first + 1].remove_prefix(1);
    });
  };
  writeObject(frame_, d, 0, keptLists);
  frame_ += '\n';
  cuts.emplace_back(text_.size(), frame_.size());
  text_.emplace_back();
  std::size_t from = 0;
  for (const auto& [place, end] : cuts) {
    text_[place] = std::string_view(frame_).substr(from, end - from);
    from = end;
  }
  return text_;
}
