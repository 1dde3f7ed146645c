// The data file's text from a DB: a hand-written writer for its exact bytes, and the text of each
// chunk of the last save's lists, which the next save refers to while the chunk is unchanged.
#include "store/data_file_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "store/data_file_fields.h"
#include "store/per_chunk.h"

namespace {

template <class>
constexpr bool kIsList = false;
template <class T>
constexpr bool kIsList<List<T>> = true;

constexpr std::size_t kMaxNumberSize = 20;  // "-9223372036854775808"

// Written by hand: no Debian JSON library produces this exact layout and set of escapes, and this
// runs on every change, so it appends into one buffer with no allocation per value.

// Byte classes for the string fast path.
enum ByteClass : std::uint8_t { Plain, Escape, NonASCII };

constexpr std::array<std::uint8_t, 256> makeByteClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t b = 0; b < 256; ++b) {
    if (b < 0x20 || b == '"' || b == '\\' || b == '<' || b == '>' || b == '&') {
      classes[b] = Escape;
    } else if (b >= 0x80) {
      classes[b] = NonASCII;
    }
  }
  return classes;
}
constexpr std::array<std::uint8_t, 256> kByteClasses = makeByteClasses();

// Whether some byte of the eight in w may need attention (control, '"', '\\', '<', '>', '&' or
// non-ASCII). May say yes for a plain byte next to one that does; never says no wrongly.
constexpr bool mayNeedAttention(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v; };
  const std::uint64_t below = (w - 0x20 * kOnes) & ~w;
  const std::uint64_t special = hasZero(w ^ ('"' * kOnes)) | hasZero(w ^ ('\\' * kOnes)) |
                                hasZero(w ^ ('<' * kOnes)) | hasZero(w ^ ('>' * kOnes)) |
                                hasZero(w ^ ('&' * kOnes));
  return ((w | below | special) & kHigh) != 0;
}

// Length of the well-formed UTF-8 sequence at s[i] (lead byte >= 0x80), or 0 when the byte is not
// part of one. Overlong forms, surrogates and code points above U+10FFFF are not well-formed.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    const unsigned b = byte(k);
    return b >= lo && b <= hi;
  };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return cont(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = lead == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Appends through a cursor into one buffer that is sized once up front and grows geometrically
// only when the estimate falls short; each piece checks for room once, not per byte. Bytes
// written elsewhere before may stand in the text by reference (reuse), so that the text is then a
// sequence of pieces: runs of the buffer and the reused bytes, in order.
class Writer {
 public:
  // A run of the text: bytes outside the buffer, or (At == nullptr) Size bytes of it from Offset.
  struct Piece {
    const char* At = nullptr;
    std::size_t Offset = 0;
    std::size_t Size = 0;
  };

  // Writes into buffer's memory; only bytes beyond its current size are cleared first.
  Writer(std::string buffer, std::size_t estimate) : buf_(std::move(buffer)) {
    buf_.resize(std::max(buf_.capacity(), estimate));
  }

  // The buffer's bytes, with the pieces that make the text of them and the reused bytes.
  std::string take(std::vector<Piece>& pieces) {
    endRun();
    pieces = std::move(pieces_);
    return take();
  }
  // The text, when nothing was reused.
  std::string take() {
    buf_.resize(len_);
    return std::move(buf_);
  }

  // bytes stand in the text here without a copy; they must outlive the pieces.
  void reuse(std::string_view bytes) {
    if (bytes.empty()) return;
    endRun();
    pieces_.push_back({bytes.data(), 0, bytes.size()});
  }

  // rec's members, each of its lists through writeList(list, depth), so that a caller may supply
  // the text of the elements itself.
  template <class Rec, class ListWriter>
  void object(const Rec& rec, int depth, ListWriter&& writeList) {
    put("{");
    bool first = true;
    auto member = [&](std::string_view key, const auto& v) {
      memberStart(first, depth + 1, key);
      first = false;
      if constexpr (kIsList<std::remove_cvref_t<decltype(v)>>) {
        writeList(v, depth + 1);
      } else {
        value(v, depth + 1);
      }
    };
    describe(rec, member);
    newline(depth);
    put("}");
  }

  // rec with every element written from its record.
  template <class Rec>
  void object(const Rec& rec, int depth) {
    object(rec, depth, [this](const auto& items, int listDepth) {
      list(items, listDepth, [&] {
        for (std::size_t i = 0; i < items.size(); ++i) {
          elementStart(i, listDepth);
          object(items[i], listDepth + 1);
        }
      });
    });
  }

  // null, [] or the elements, which writeElements() writes, each after its elementStart.
  template <class T, class ElementsWriter>
  void list(const List<T>& items, int depth, ElementsWriter&& writeElements) {
    if (!items.present()) return put("null");
    if (items.empty()) return put("[]");
    put("[");
    writeElements();
    newline(depth);
    put("]");
  }

  // The separator and indent in front of element i of a list at depth.
  void elementStart(std::size_t i, int depth) {
    if (i != 0) put(",");
    newline(depth + 1);
  }

  // Of the buffer's bytes so far.
  std::size_t size() const { return len_; }

  void put(std::string_view bytes) {
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    len_ += bytes.size();
  }

 private:
  // The buffer's bytes since the last reuse become a piece.
  void endRun() {
    if (len_ > runStart_) pieces_.push_back({nullptr, runStart_, len_ - runStart_});
    runStart_ = len_;
  }

  // Where the next n bytes go; the caller advances len_.
  char* room(std::size_t n) {
    if (buf_.size() - len_ < n) buf_.resize(std::max(buf_.size() * 2, len_ + n));
    return buf_.data() + len_;
  }

  // The deepest line is a reason's member, at depth 5; a block of fixed size is copied without a
  // call, and what lies beyond the indent is overwritten next.
  static constexpr std::size_t kIndentBlock = 16;
  static char* indentTo(char* p, std::size_t indent) {
    if (indent > kIndentBlock) return std::fill_n(p, indent, ' ');
    std::memcpy(p, "                ", kIndentBlock);
    return p + indent;
  }

  // [","] newline, indent, "key": (keys need no escaping)
  void memberStart(bool first, int depth, std::string_view key) {
    const auto indent = static_cast<std::size_t>(depth) * 2;
    char* p = room(2 + std::max(indent, kIndentBlock) + key.size() + 4);
    if (!first) *p++ = ',';
    *p++ = '\n';
    p = indentTo(p, indent);
    *p++ = '"';
    p = std::copy(key.begin(), key.end(), p);
    p = std::copy_n("\": ", 3, p);
    len_ = static_cast<std::size_t>(p - buf_.data());
  }

  void newline(int depth) {
    const auto indent = static_cast<std::size_t>(depth) * 2;
    char* p = room(1 + std::max(indent, kIndentBlock));
    *p++ = '\n';
    indentTo(p, indent);
    len_ += 1 + indent;
  }

  void value(const std::string& s, int) { string(s); }
  void value(bool b, int) { put(b ? "true" : "false"); }
  void value(std::int64_t n, int) {
    char* p = room(kMaxNumberSize);
    len_ = static_cast<std::size_t>(std::to_chars(p, p + kMaxNumberSize, n).ptr - buf_.data());
  }

  void string(std::string_view s) {
    constexpr std::size_t kLongestEscape = 6;  // \u00XX, and \ufffd for a single byte
    char* p = room(2 + s.size() * kLongestEscape);
    *p++ = '"';
    const char* in = s.data();
    const char* const end = in + s.size();
    for (;;) {
      // A run written as it is: eight bytes at a time while no byte may need attention.
      const char* const run = in;
      for (std::uint64_t word; end - in >= 8; in += 8) {
        std::memcpy(&word, in, sizeof word);
        if (mayNeedAttention(word)) break;
      }
      while (in != end && kByteClasses[static_cast<unsigned char>(*in)] == Plain) ++in;
      p = std::copy(run, in, p);
      if (in == end) break;

      const auto b = static_cast<unsigned char>(*in);
      if (kByteClasses[b] == Escape) {
        p = escapeASCII(b, p);
        ++in;
        continue;
      }
      const std::size_t len = utf8SequenceLength(s, static_cast<std::size_t>(in - s.data()));
      // U+2028 and U+2029 end lines in JavaScript, so they are escaped like control characters.
      const bool lineSeparator =
          len == 3 && b == 0xE2 && in[1] == '\x80' && (in[2] == '\xA8' || in[2] == '\xA9');
      if (len != 0 && !lineSeparator) {
        p = std::copy(in, in + len, p);
      } else {
        p = std::copy_n(lineSeparator ? (in[2] == '\xA8' ? "\\u2028" : "\\u2029") : "\\ufffd",
                        kLongestEscape, p);
      }
      in += len != 0 ? len : 1;
    }
    *p++ = '"';
    len_ = static_cast<std::size_t>(p - buf_.data());
  }

  static char* escapeASCII(unsigned char b, char* p) {
    const auto two = [&](char c) {
      *p++ = '\\';
      *p++ = c;
      return p;
    };
    switch (b) {
      case '"': return two('"');
      case '\\': return two('\\');
      case '\b': return two('b');
      case '\f': return two('f');
      case '\n': return two('n');
      case '\r': return two('r');
      case '\t': return two('t');
      default: break;
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    const char code[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
    return std::copy_n(code, sizeof code, p);
  }

  std::string buf_;
  std::size_t len_ = 0;       // bytes of buf_ written so far
  std::size_t runStart_ = 0;  // where in buf_ the run since the last reuse starts
  std::vector<Piece> pieces_;
};

// A guess at the size of rec's text, so that a writer allocates its buffer once in the common
// case: each member's key with the fixed bytes of its line, each string unescaped, any other
// value at the longest a number can be. Lines and numbers counted at their longest leave room for
// the escapes of a usual store. It walks describe as the writer does, so that a new field is
// counted too.
template <class Rec>
std::size_t estimateSize(const Rec& rec) {
  // A comma, the newline, the indent of a reason's member, the key's quotes and ": "; or a brace's
  // line.
  constexpr std::size_t kLineBytes = 16;
  std::size_t size = 2 * kLineBytes;
  auto member = [&size](std::string_view key, const auto& v) {
    using Value = std::remove_cvref_t<decltype(v)>;
    size += kLineBytes + key.size();
    if constexpr (kIsList<Value>) {
      for (const auto& item : v) size += estimateSize(item);
    } else if constexpr (std::is_same_v<Value, std::string>) {
      size += 2 + v.size();
    } else {
      size += kMaxNumberSize;
    }
  };
  describe(rec, member);
  return size;
}

// The text of a chunk of a list's elements, and where each element's text ends in it.
struct ChunkText {
  std::string Text;
  std::vector<std::size_t> Ends;

  std::string_view element(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : Ends[i - 1];
    return std::string_view(Text).substr(begin, Ends[i] - begin);
  }
};

// The text of each chunk of a list's elements, kept while the list of the last save held the
// chunk. Every element's text starts with its separator, so that it does not depend on where the
// element stands; the list's first element goes without the comma.
template <class T>
class ChunkTexts {
 public:
  // Writes the elements of items, each after its separator; a chunk the last save held as well
  // is referred to, the others are written afresh around the elements' texts kept nearby.
  void write(Writer& w, const List<T>& items, int depth) {
    using Near = ChunkValue<T, ChunkText>;
    texts_ = valuesPerChunk(
        items, texts_, [depth](const typename List<T>::Chunk& chunk, const Near* near) {
          const std::vector<std::size_t> places = keptPlaces(chunk, near);
          std::size_t estimate = 0;
          for (std::size_t i = 0; i < chunk.size(); ++i) {
            estimate += places[i] != kNotKept ? near->Value->element(places[i]).size()
                                              : estimateSize(*chunk[i]);
          }
          Writer text({}, estimate);
          ChunkText made;
          made.Ends.reserve(chunk.size());
          for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (places[i] != kNotKept) {
              text.put(near->Value->element(places[i]));
            } else {
              text.elementStart(1, depth);
              text.object(*chunk[i], depth + 1);
            }
            made.Ends.push_back(text.size());
          }
          made.Text = text.take();
          return made;
        });
    bool first = true;
    for (const auto& text : texts_) {
      w.reuse(std::string_view(text.Value->Text).substr(first ? 1 : 0));
      first = false;
    }
  }

  void clear() noexcept { texts_.clear(); }

 private:
  ChunkValues<T, ChunkText> texts_;  // of the last save's list
};

}  // namespace

std::string serializeDB(const DB& d) {
  Writer w({}, estimateSize(d));
  w.object(d, 0);
  w.put("\n");
  return w.take();
}

struct DataFileWriter::State {
  std::string Frame;  // the bytes between the lists' elements, of the last save
  std::vector<std::string_view> Text;
  ChunkTexts<User> Users;
  ChunkTexts<Report> Reports;
  ChunkTexts<AuditEntry> Audit;

  ChunkTexts<User>& texts(const List<User>&) { return Users; }
  ChunkTexts<Report>& texts(const List<Report>&) { return Reports; }
  ChunkTexts<AuditEntry>& texts(const List<AuditEntry>&) { return Audit; }
};

DataFileWriter::DataFileWriter() : state_(std::make_unique<State>()) {}
DataFileWriter::~DataFileWriter() = default;

std::span<const std::string_view> DataFileWriter::serialize(const DB& d) {
  State& s = *state_;
  s.Text.clear();
  Writer w(std::move(s.Frame), 0);
  w.object(d, 0, [&](const auto& items, int depth) {
    auto& texts = s.texts(items);
    bool written = false;
    w.list(items, depth, [&] {
      texts.write(w, items, depth);
      written = true;
    });
    if (!written) texts.clear();
  });
  w.put("\n");
  std::vector<Writer::Piece> pieces;
  s.Frame = w.take(pieces);
  for (const Writer::Piece& piece : pieces) {
    s.Text.emplace_back(piece.At != nullptr ? piece.At : s.Frame.data() + piece.Offset, piece.Size);
  }
  return s.Text;
}
