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

// serializeDB for a store that changes a little between calls: the text of each list element is
// kept, and reused while the element compares equal to the record it was written from. The bytes
// are always those of serializeDB. One instance per store, used by one caller at a time.
//
// Reused text is referred to where the last save's bytes hold it, not copied, so that a save
// writes the file from the pieces at once (writev) and the copy that makes the bytes one buffer
// again for the next call (settle) can wait until the save has been answered.
class DataFileWriter {
 public:
  DataFileWriter();
  ~DataFileWriter();
  DataFileWriter(const DataFileWriter&) = delete;
  DataFileWriter& operator=(const DataFileWriter&) = delete;

  // The bytes of d as pieces, one after the other, valid until the next call or settle.
  std::span<const std::string_view> serialize(const DB& d);

  // Makes the bytes of the last serialize one buffer, which the next call refers to; that call
  // settles first when nobody did. On failure (out of memory) the next call writes everything
  // afresh.
  void settle() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
