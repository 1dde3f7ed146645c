// The data file's text from a DB: its exact bytes, written whole or, save after save, with the
// text of unchanged elements reused.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "store/records.h"

// The exact bytes of the data file: fixed key order, two-space pretty print, null for an absent
// list, [] for a present empty one, the escapes of the format, a final newline.
std::string serializeDB(const DB& db);

// serializeDB for a store that changes a little between calls: the text of each chunk of a list
// (List::chunks) is kept while the list holds the chunk, since a chunk never changes. The bytes
// are always those of serializeDB. One instance per store, used by one caller at a time.
//
// Kept text is referred to, not copied, so that a save writes the file from the pieces at once
// (writev).
class DataFileWriter {
 public:
  DataFileWriter();
  ~DataFileWriter();
  DataFileWriter(const DataFileWriter&) = delete;
  DataFileWriter& operator=(const DataFileWriter&) = delete;

  // The bytes of d as pieces, one after the other, valid until the next call. When it throws
  // (out of memory) the next call is still right.
  std::span<const std::string_view> serialize(const DB& d);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
