#include "store/per_chunk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Chunk = List<int>::Chunk;

int sumOf(const Chunk& chunk) {
  return std::accumulate(chunk.begin(), chunk.end(), 0,
                         [](int sum, const auto& record) { return sum + *record; });
}

// 320 records in chunks of their own: first added at the back, as a load does, then a few at the
// front, as the store adds them.
List<int> storedList() {
  List<int> list;
  for (int i = 0; i < 320; ++i) list.pushBack(i);
  for (int i = 0; i < 3; ++i) list.pushFront(-i);
  return list;
}

}  // namespace

// What is kept for the chunks a change left alone is taken again; only the touched ones are made
// anew, and every value is the one a fresh make gives.
TEST(ValuesPerChunk, MakesAnewOnlyTheChunksAChangeTouched) {
  struct Case {
    std::string change;
    std::function<void(List<int>&)> apply;
    std::size_t makes;
  };
  const std::vector<Case> cases = {
      {"none", [](List<int>&) {}, 0},
      {"a record at the front", [](List<int>& l) { l.pushFront(7); }, 1},
      {"64 records at the front", [](List<int>& l) { for (int i = 0; i < 64; ++i) l.pushFront(i); },
       2},
      {"a record changed", [](List<int>& l) { l.update(150, [](int& v) { v = 1000; }); }, 1},
      {"the last record dropped", [](List<int>& l) { l.truncate(l.size() - 1); }, 1},
      {"a record at the front, the last dropped",
       [](List<int>& l) {
         l.pushFront(7);
         l.truncate(l.size() - 1);
       },
       2},
      {"a record erased", [](List<int>& l) { l.erase(10); }, 6},
  };
  for (const Case& c : cases) {
    const List<int> before = storedList();
    std::size_t makes = 0;
    const auto make = [&makes](const Chunk& chunk) {
      ++makes;
      return sumOf(chunk);
    };
    const ChunkValues<int, int> kept = valuesPerChunk(before, ChunkValues<int, int>(), make);
    makes = 0;
    List<int> after = before;
    c.apply(after);
    const ChunkValues<int, int> values = valuesPerChunk(after, kept, make);
    EXPECT_EQ(makes, c.makes) << c.change;
    ASSERT_EQ(values.size(), after.chunks().size()) << c.change;
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(values[i].Source, after.chunks()[i]) << c.change << ", chunk " << i;
      EXPECT_EQ(*values[i].Value, sumOf(*after.chunks()[i])) << c.change << ", chunk " << i;
    }
  }
}
