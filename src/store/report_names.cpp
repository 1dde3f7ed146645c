#include "store/report_names.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/per_chunk.h"
#include "text/unicode.h"

namespace {

using Chunk = List<Report>::Chunk;

// Equal for names equal under simple case folding; an equal key is then checked by name.
std::size_t keyOf(std::string_view name) { return std::hash<std::string>{}(foldSimple(name)); }

// The key of each report's name in a chunk, in its order.
std::vector<std::size_t> keysOf(const Chunk& chunk) {
  std::vector<std::size_t> keys;
  keys.reserve(chunk.size());
  for (const std::shared_ptr<const Report>& report : chunk) keys.push_back(keyOf(report->Name));
  return keys;
}

std::mutex keysMu;
ChunkValues<Report, std::vector<std::size_t>> kept;  // guarded by keysMu

}  // namespace

bool hasReportNamed(const List<Report>& reports, std::string_view name) {
  const std::size_t key = keyOf(name);
  std::lock_guard lock(keysMu);
  kept = valuesPerChunk(reports, kept, keysOf);
  for (const auto& [chunk, keys] : kept) {
    for (std::size_t i = 0; i < keys->size(); ++i) {
      if ((*keys)[i] == key && equalFoldSimple((*chunk)[i]->Name, name)) return true;
    }
  }
  return false;
}
