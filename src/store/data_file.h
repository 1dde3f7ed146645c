// The data file's text, kept apart from the file work: DB to bytes and back, as pure functions.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "store/error.h"
#include "store/records.h"

// The exact bytes of the data file: fixed key order, two-space pretty print, null for an absent
// list, [] for a present empty one, the escapes of the format, a final newline.
std::string serializeDB(const DB& db);

// The same bytes into out, reusing the memory it holds: the store is written on every change.
void serializeDB(const DB& db, std::string& out);

// serializeDB for a store that changes a little between calls: the text of each list element is
// kept, and reused while the element compares equal to the one it was written from. The bytes
// are always those of serializeDB. Not thread-safe: one instance per store, used under its lock.
class DataFileWriter {
 public:
  void serialize(const DB& db, std::string& out);

 private:
  // The elements of one list as of the last call, with their text.
  template <class T>
  class ListMemo {
   public:
    // Brings the memo to items, writing only elements it has no equal one for. New elements at
    // the front and one removed element are found without writing the rest again.
    void update(const std::vector<T>& items, int depth);
    const std::string& text(std::size_t i) const { return entries_[i].Text; }

   private:
    struct Entry {
      T Record;
      std::string Text;
    };
    std::deque<Entry> entries_;
  };

  ListMemo<User>& memo(const List<User>&) { return users_; }
  ListMemo<Report>& memo(const List<Report>&) { return reports_; }
  ListMemo<AuditEntry>& memo(const List<AuditEntry>&) { return audit_; }

  ListMemo<User> users_;
  ListMemo<Report> reports_;
  ListMemo<AuditEntry> audit_;
};

// Reads the first JSON value of text; anything after it is ignored. Keys match fields whatever
// their letter case, unknown keys are ignored, missing keys leave zero values (NextID and NextRID
// included), a wrong type is an error. An empty text is an error.
Result<DB> parseDB(std::string_view text);
