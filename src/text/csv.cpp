#include "text/csv.h"

void CSVWriter::cell(std::string_view text) {
  if (rowStarted_) out_ += ';';
  rowStarted_ = true;
  const bool quoted = text.find_first_of(";\"\r\n") != std::string_view::npos;
  if (quoted) out_ += '"';
  if (text.find_first_of("=+-@\t\r") == 0) out_ += '\'';
  for (const char c : text) {
    if (c == '"') out_ += '"';
    out_ += c;
  }
  if (quoted) out_ += '"';
}

void CSVWriter::endRow() {
  out_ += "\r\n";
  rowStarted_ = false;
}
