// What is made from each chunk of a list (List::chunks), kept while a later version of the list
// still holds the chunk: a chunk never changes, so what was made from it stays right, and a
// change makes anew only for the one or two chunks it touched, and there only for the records it
// touched. Serves the data file's text, the duplicate check of report names and the pages' rows
// alike.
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
// make(chunk, near) for a chunk it does not hold, where near is the kept value nearest to where the
// chunk stands, or null. A change keeps the chunks in their order and touches one or two, so
// previous is walked alongside, a few chunks ahead at most; a chunk held further away is made anew,
// which is right, only slower. A chunk made anew mostly holds the records of near's (one added at
// the front, one changed, the last one dropped).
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
      const ChunkValue<R, V>* near = next < previous.size() ? &previous[next] : nullptr;
      values.push_back({chunk, std::make_shared<const V>(make(*chunk, near))});
    }
  }
  return values;
}

inline constexpr std::size_t kNotKept = static_cast<std::size_t>(-1);

// Where each record of chunk stands in near's chunk, or kNotKept: the same record, by address.
// Records keep their order from one version of a chunk to the next.
template <class R, class V>
std::vector<std::size_t> keptPlaces(const typename List<R>::Chunk& chunk,
                                    const ChunkValue<R, V>* near) {
  std::vector<std::size_t> places(chunk.size(), kNotKept);
  if (near == nullptr) return places;
  const typename List<R>::Chunk& kept = *near->Source;
  std::size_t from = 0;
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    std::size_t at = from;
    while (at < kept.size() && kept[at] != chunk[i]) ++at;
    if (at == kept.size()) continue;
    places[i] = at;
    from = at + 1;
  }
  return places;
}

// valuesPerChunk with one value per record: a record that near holds keeps its value from there,
// the others get makeOne(record).
template <class R, class E, class MakeOne>
ChunkValues<R, std::vector<E>> valuesPerRecord(const List<R>& list,
                                               const ChunkValues<R, std::vector<E>>& previous,
                                               MakeOne&& makeOne) {
  using Near = ChunkValue<R, std::vector<E>>;
  return valuesPerChunk(
      list, previous, [&makeOne](const typename List<R>::Chunk& chunk, const Near* near) {
        const std::vector<std::size_t> places = keptPlaces(chunk, near);
        std::vector<E> values;
        values.reserve(chunk.size());
        for (std::size_t i = 0; i < chunk.size(); ++i) {
          values.push_back(places[i] != kNotKept ? (*near->Value)[places[i]] : makeOne(*chunk[i]));
        }
        return values;
      });
}
