#include "store/report_names.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mutex.h"
#include "store/per_chunk.h"
#include "text/unicode.h"

namespace {

// Equal for names equal under simple case folding; an equal key is then checked by name.
std::size_t keyOf(std::string_view name) { return std::hash<std::string>{}(foldSimple(name)); }

Mutex keysMu;
ChunkValues<Report, std::vector<std::size_t>> kept GUARDED_BY(keysMu);

}  // namespace

bool hasReportNamed(const List<Report>& reports, std::string_view name) {
  const std::size_t key = keyOf(name);
  MutexLock lock(keysMu);
  kept = valuesPerRecord(reports, kept, [](const Report& report) { return keyOf(report.Name); });
  for (const auto& [chunk, keys] : kept) {
    for (std::size_t i = 0; i < keys->size(); ++i) {
      if ((*keys)[i] == key && equalFoldSimple((*chunk)[i]->Name, name)) return true;
    }
  }
  return false;
}
