// The duplicate check of a new report, without reading every stored report.
#pragma once

#include <string_view>

#include "store/records.h"

// Whether reports holds one whose name equals name under simple case folding
// (equalFoldSimple). It reads a key per report, kept for each chunk of the list while the chunk
// lives, instead of each record: a new report makes one chunk anew, the others stay.
bool hasReportNamed(const List<Report>& reports, std::string_view name);
