// The duplicate check of a new report, without reading every stored report.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "store/per_chunk.h"
#include "store/records.h"

// One per store, whose versions of the report list share most of their chunks; called inside its
// changes, which run one at a time.
class ReportNames {
 public:
  // Whether reports holds one whose name equals name under simple case folding
  // (equalFoldSimple). It reads a key per report, kept for each chunk of the list while the chunk
  // lives, instead of each record: a new report makes one chunk anew, the others stay.
  bool contains(const List<Report>& reports, std::string_view name);

 private:
  ChunkValues<Report, std::vector<std::size_t>> kept_;
};
