// The data file's text, kept apart from the file work: DB to bytes and back.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "store/error.h"
#include "store/records.h"

// The exact bytes of the data file: fixed key order, two-space pretty print, null for an absent
// list, [] for a present empty one, the escapes of the format, a final newline.
std::string serializeDB(const DB& db);

// serializeDB for a store that changes a little between calls: the text of each list element is
// kept, and reused while the element compares equal to the record it was written from. The bytes
// are always those of serializeDB. One instance per store, used by one caller at a time.
class DataFileWriter {
 public:
  DataFileWriter();
  ~DataFileWriter();
  DataFileWriter(const DataFileWriter&) = delete;
  DataFileWriter& operator=(const DataFileWriter&) = delete;

  // The bytes of d, valid until the next call.
  std::string_view serialize(const DB& d);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads the first JSON value of text; anything after it is ignored. Keys match fields whatever
// their letter case, unknown keys are ignored, missing keys leave zero values (NextID and NextRID
// included), a wrong type is an error. An empty text is an error.
Result<DB> parseDB(std::string_view text);
