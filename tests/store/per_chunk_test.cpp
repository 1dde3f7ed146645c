#include "store/per_chunk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace {

// 320 records in chunks of their own: first added at the back, as a load does, then a few at the
// front, as the store adds them.
List<int> storedList() {
  List<int> list;
  for (int i = 0; i < 320; ++i) list.pushBack(i);
  for (int i = 0; i < 3; ++i) list.pushFront(-i);
  return list;
}

struct Change {
  std::string name;
  std::function<void(List<int>&)> apply;
  std::size_t chunksMade;
  std::size_t recordsMade;  // by valuesPerRecord
};

const std::vector<Change>& changes() {
  static const std::vector<Change> all = {
      {"none", [](List<int>&) {}, 0, 0},
      {"a record at the front", [](List<int>& l) { l.pushFront(7); }, 1, 1},
      {"64 records at the front",
       [](List<int>& l) {
         for (int i = 0; i < 64; ++i) l.pushFront(i);
       },
       2, 64},
      {"a record changed", [](List<int>& l) { l.update(150, [](int& v) { v = 1000; }); }, 1, 1},
      {"the last record dropped", [](List<int>& l) { l.truncate(l.size() - 1); }, 1, 0},
      {"a record at the front, the last dropped",
       [](List<int>& l) {
         l.pushFront(7);
         l.truncate(l.size() - 1);
       },
       2, 1},
  };
  return all;
}

}  // namespace

// What is kept for the chunks a change left alone is taken again; only the touched ones are made
// anew, and every value is the one a fresh make gives.
TEST(ValuesPerChunk, MakesAnewOnlyTheChunksAChangeTouched) {
  std::vector<Change> cases = changes();
  // The chunk that held it and those after it are new; the first, before it, stays.
  cases.push_back({"a record erased", [](List<int>& l) { l.erase(10); }, 5, 0});
  const auto makeOne = [](int record) { return 2 * record; };
  for (const Change& c : cases) {
    const List<int> before = storedList();
    const ChunkValues<int, std::vector<int>> kept =
        valuesPerRecord(before, ChunkValues<int, std::vector<int>>(), makeOne);
    List<int> after = before;
    c.apply(after);
    const ChunkValues<int, std::vector<int>> values = valuesPerRecord(after, kept, makeOne);
    const auto made = std::ranges::count_if(values, [&kept](const auto& value) {
      return std::ranges::find(kept, value.Value, &ChunkValue<int, std::vector<int>>::Value) ==
             kept.end();
    });
    EXPECT_EQ(static_cast<std::size_t>(made), c.chunksMade) << c.name;
    ASSERT_EQ(values.size(), after.chunks().size()) << c.name;
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(values[i].Source, after.chunks()[i]) << c.name << ", chunk " << i;
      std::vector<int> expected;
      for (const auto& record : *after.chunks()[i]) expected.push_back(2 * *record);
      EXPECT_EQ(*values[i].Value, expected) << c.name << ", chunk " << i;
    }
  }
}

// Within a chunk made anew, a record the chunk held before keeps its value.
TEST(ValuesPerRecord, MakesAnewOnlyTheRecordsAChangeTouched) {
  for (const Change& c : changes()) {
    const List<int> before = storedList();
    std::size_t makes = 0;
    const auto makeOne = [&makes](int record) {
      ++makes;
      return 2 * record;
    };
    const ChunkValues<int, std::vector<int>> kept =
        valuesPerRecord(before, ChunkValues<int, std::vector<int>>(), makeOne);
    makes = 0;
    List<int> after = before;
    c.apply(after);
    const ChunkValues<int, std::vector<int>> values = valuesPerRecord(after, kept, makeOne);
    EXPECT_EQ(makes, c.recordsMade) << c.name;
    std::vector<int> all;
    for (const auto& chunk : values)
      all.insert(all.end(), chunk.Value->begin(), chunk.Value->end());
    std::vector<int> expected;
    for (int record : after) expected.push_back(2 * record);
    EXPECT_EQ(all, expected) << c.name;
  }
}
