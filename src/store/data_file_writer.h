// The data file's text from a DB: its exact bytes, written whole or, save after save, with the
// text of unchanged elements reused.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "store/per_chunk.h"
#include "store/records.h"

// The exact bytes of the data file: fixed key order, two-space pretty print, null for an absent
// list, [] for a present empty one, the escapes of the format, a final newline.
std::string serializeDB(const DB& db);

// serializeDB for a store that changes a little between calls: the text of each chunk of a list's
// elements is kept (valuesPerRecord) while the list holds the chunk, and referred to, not copied,
// so that a save writes the file from the pieces at once (writev). The bytes are always those of
// serializeDB. One instance per store, used by one caller at a time.
class DataFileWriter {
 public:
  // The bytes of d as pieces, one after the other, valid until the next call. When it throws
  // (out of memory) the next call is still right.
  std::span<const std::string_view> serialize(const DB& d);

 private:
  class ElementTexts;
  template <class T>
  using Texts = ChunkValues<T, ElementTexts>;

  template <class T>
  Texts<T>& texts(const List<T>& /*list*/) {
    return std::get<Texts<T>>(texts_);
  }

  std::string frame_;  // the bytes around the lists' elements
  std::vector<std::string_view> text_;
  std::tuple<Texts<User>, Texts<Report>, Texts<AuditEntry>> texts_;
};
