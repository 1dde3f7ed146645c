#include "store/report_names.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "text/unicode.h"

namespace {

using Chunk = List<Report>::Chunk;

// Equal for names equal under simple case folding; an equal key is then checked by name.
std::size_t keyOf(std::string_view name) { return std::hash<std::string>{}(foldSimple(name)); }

struct ChunkKeys {
  std::shared_ptr<const Chunk> Source;  // kept, so that no other chunk can get its address
  std::vector<std::size_t> Keys;        // of each report's name, in the chunk's order
};

ChunkKeys keysOf(const std::shared_ptr<const Chunk>& chunk) {
  ChunkKeys made{chunk, {}};
  made.Keys.reserve(chunk->size());
  for (const std::shared_ptr<const Report>& report : *chunk)
    made.Keys.push_back(keyOf(report->Name));
  return made;
}

std::mutex keysMu;
std::unordered_map<const Chunk*, ChunkKeys> kept;  // guarded by keysMu

// Lets go of the keys of chunks that reports no longer holds: a change replaced them.
void forgetOthers(const List<Report>& reports) {
  std::vector<const Chunk*> live;
  live.reserve(reports.chunks().size());
  for (const auto& chunk : reports.chunks()) live.push_back(chunk.get());
  std::sort(live.begin(), live.end());
  std::erase_if(kept, [&live](const auto& entry) {
    return !std::binary_search(live.begin(), live.end(), entry.first);
  });
}

}  // namespace

bool hasReportNamed(const List<Report>& reports, std::string_view name) {
  const std::size_t key = keyOf(name);
  std::lock_guard lock(keysMu);
  bool found = false;
  for (const std::shared_ptr<const Chunk>& chunk : reports.chunks()) {
    auto at = kept.find(chunk.get());
    if (at == kept.end()) at = kept.emplace(chunk.get(), keysOf(chunk)).first;
    const std::vector<std::size_t>& keys = at->second.Keys;
    for (std::size_t i = 0; i < keys.size() && !found; ++i) {
      found = keys[i] == key && equalFoldSimple((*chunk)[i]->Name, name);
    }
    if (found) break;
  }
  if (kept.size() > reports.chunks().size()) forgetOthers(reports);
  return found;
}
