// What is made from each chunk of a list (List::chunks), kept while a later version of the list
// still holds the chunk: a chunk never changes, so what was made from it stays right, and a
// change makes anew only for the one or two chunks it touched. Serves the data file's text, the
// duplicate check of report names and the pages' rows alike.
#pragma once

#include <memory>
#include <unordered_map>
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
// make(chunk) for a chunk it does not hold.
template <class R, class V, class Make>
ChunkValues<R, V> valuesPerChunk(const List<R>& list, const ChunkValues<R, V>& previous,
                                 Make&& make) {
  using Chunk = typename List<R>::Chunk;
  std::unordered_map<const Chunk*, const std::shared_ptr<const V>*> made;
  made.reserve(previous.size());
  for (const ChunkValue<R, V>& kept : previous) made.emplace(kept.Source.get(), &kept.Value);
  ChunkValues<R, V> values;
  values.reserve(list.chunks().size());
  for (const std::shared_ptr<const Chunk>& chunk : list.chunks()) {
    const auto found = made.find(chunk.get());
    values.push_back(
        {chunk, found != made.end() ? *found->second : std::make_shared<const V>(make(*chunk))});
  }
  return values;
}
