// A CSV file as spreadsheets in German locales read it: ";" between cells, CRLF after
// each row, RFC 4180 quoting, and cells that a spreadsheet would take for a formula disarmed.
// Written by hand: libcsv, the writer Debian packages, quotes every cell and disarms none.
#pragma once

#include <string>
#include <string_view>

class CSVWriter {
 public:
  // Starts with the UTF-8 byte order mark, by which spreadsheets know the encoding.
  CSVWriter() : out_("\xEF\xBB\xBF") {}

  // Appends text as the next cell of the current row. A cell that begins with "=", "+", "-",
  // "@", a tab or a carriage return gets an apostrophe before it (OWASP's rule against CSV
  // injection); one holding ";", a double quote, CR or LF is quoted, its quotes doubled.
  void cell(std::string_view text);
  void endRow();
  // The file as written so far.
  std::string take() && { return std::move(out_); }

 private:
  std::string out_;
  bool rowStarted_ = false;
};
