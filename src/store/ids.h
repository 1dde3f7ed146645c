// Report and reason IDs: counted up from NextID and NextRID, never handed out twice, never
// negative. The last value of the range is never handed out: a counter that reaches it stays
// there, and every further take is refused.
#pragma once

#include <cstdint>
#include <optional>

#include "store/records.h"

// The next report ID from nextID (a DB's NextID or a copy), which then grows by one; nullopt (and a
// log line) when the range is used up.
std::optional<std::int64_t> takeReportID(std::int64_t& nextID);
// The same for a reason ID from nextRID.
std::optional<std::int64_t> takeReasonID(std::int64_t& nextRID);

// Raises NextID above every report's ID and NextRID above every reason's, and both to at least
// 0, so that a file written without the counters, or edited by hand, hands out no ID in use.
void raiseCounters(DB& d);
