// What is made from each chunk of a list (List::chunks), kept while a later version of the list
// still holds the chunk: a chunk never changes, so what was made from it stays right, and a
// change makes anew only for the one or two chunks it touched. Serves the data file's text, the
// duplicate check of report names and the pages' rows alike.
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

// One value per chunk of list, in its order: the one previous holds for the same chunk, or
// make(chunk) for a chunk it does not hold. A change keeps the chunks in their order and touches
// one or two, so previous is walked alongside, a few chunks ahead at most; a chunk held further
// away is made anew, which is right, only slower.
template <class R, class V, class Make>
ChunkValues<R, V> valuesPerChunk(const List<R>& list, const ChunkValues<R, V>& previous,
                                 Make&& make) {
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
    } else {
      values.push_back({chunk, std::make_shared<const V>(make(*chunk))});
    }
  }
  return values;
}
