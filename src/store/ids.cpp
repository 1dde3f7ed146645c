#include "store/ids.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "log.h"

namespace {

constexpr std::int64_t kEndOfRange = std::numeric_limits<std::int64_t>::max();

// Checks before it increments, so the counter cannot overflow and a refused take leaves it
// unchanged; at 7 it returns 7 and leaves 8.
std::optional<std::int64_t> take(std::int64_t& counter, std::string_view what) {
  if (counter < 0 || counter == kEndOfRange) {
    logLine(std::string(what) + " erschöpft: nichts angelegt");
    return std::nullopt;
  }
  return counter++;
}

// The counter value that follows id without overflowing.
std::int64_t after(std::int64_t id) { return id == kEndOfRange ? kEndOfRange : id + 1; }

}  // namespace

std::optional<std::int64_t> takeReportID(std::int64_t& nextID) {
  return take(nextID, "Report-IDs (next_id)");
}

std::optional<std::int64_t> takeReasonID(std::int64_t& nextRID) {
  return take(nextRID, "Begründungs-IDs (next_rid)");
}

void raiseCounters(DB& d) {
  d.NextID = std::max<std::int64_t>(d.NextID, 0);
  d.NextRID = std::max<std::int64_t>(d.NextRID, 0);
  for (const Report& report : d.Reports) {
    // The maximum makes record order irrelevant: NextID 1 with IDs 5 and 3 ends at 6.
    d.NextID = std::max(d.NextID, after(report.ID));
    for (const Reason& reason : report.Reasons) {
      d.NextRID = std::max(d.NextRID, after(reason.ID));
    }
  }
}
