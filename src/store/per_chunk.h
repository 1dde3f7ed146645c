// What is made from each record of a list, kept per chunk (List::chunks) while a later version of
// the list still holds the chunk: a chunk never changes, so what was made from it stays right, and
// a change makes anew only for the records it touched. Serves the data file's text, the duplicate
// check of report names and the pages' rows alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "store/records.h"

template <class R, class V>
struct ChunkValue {
  std::shared_ptr<const typename List<R>::Chunk> Source;  // kept: its address is never another's
  std::shared_ptr<const V> Value;
};

template <class R, class V>
using ChunkValues = std::vector<ChunkValue<R, V>>;

// One value per record of list, kept as a V (a sequence: reserve, push_back, operator[]) per
// chunk, in its order: for a chunk that previous holds, its values; for another, makeOne(record)
// for each record but those that the kept chunk nearest to where it stands holds, by address,
// which keep their values. A change keeps the chunks in their order and touches one or two, so
// previous is walked alongside, a few chunks ahead at most; a chunk made anew mostly holds the
// records of the nearest (one added at the front, one changed, the last one dropped), in order.
template <class R, class V, class MakeOne>
ChunkValues<R, V> valuesPerRecord(const List<R>& list, const ChunkValues<R, V>& previous,
                                  MakeOne&& makeOne) {
  constexpr std::size_t kLookAhead = 3;
  ChunkValues<R, V> values;
  values.reserve(list.chunks().size());
  std::size_t next = 0;  // the first of previous not passed yet
  for (const std::shared_ptr<const typename List<R>::Chunk>& chunk : list.chunks()) {
    const std::size_t end = std::min(previous.size(), next + kLookAhead);
    std::size_t at = next;
    while (at < end && previous[at].Source != chunk) ++at;
    if (at < end) {
      values.push_back(previous[at]);
      next = at + 1;
      continue;
    }
    static const typename List<R>::Chunk kNone;
    const typename List<R>::Chunk& near = next < previous.size() ? *previous[next].Source : kNone;
    V made;
    made.reserve(chunk->size());
    std::size_t from = 0;  // where in near the next record is looked for
    for (const std::shared_ptr<const R>& record : *chunk) {
      const auto kept =
          std::find(near.begin() + static_cast<std::ptrdiff_t>(from), near.end(), record);
      if (kept == near.end()) {
        made.push_back(makeOne(*record));
      } else {
        from = static_cast<std::size_t>(kept - near.begin());
        made.push_back((*previous[next].Value)[from++]);
      }
    }
    values.push_back({chunk, std::make_shared<const V>(std::move(made))});
  }
  return values;
}
