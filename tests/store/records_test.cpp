#include "store/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Rng = std::mt19937;

std::size_t pick(Rng& rng, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

struct Op {
  const char* name;
  std::function<void(List<int>&, std::vector<int>&, Rng&, int)> apply;
};

// Every change, done on the list and on a plain vector alike.
const std::vector<Op>& ops() {
  static const std::vector<Op> all = {
      {"push front",
       [](List<int>& l, std::vector<int>& v, Rng&, int x) {
         l.pushFront(x);
         v.insert(v.begin(), x);
       }},
      {"push back",
       [](List<int>& l, std::vector<int>& v, Rng&, int x) {
         l.pushBack(x);
         v.push_back(x);
       }},
      {"update",
       [](List<int>& l, std::vector<int>& v, Rng& rng, int x) {
         if (v.empty()) return;
         const std::size_t i = pick(rng, v.size());
         l.update(i, [x](int& e) { e = x; });
         v[i] = x;
       }},
      {"erase",
       [](List<int>& l, std::vector<int>& v, Rng& rng, int) {
         if (v.empty()) return;
         const std::size_t i = pick(rng, v.size());
         l.erase(i);
         v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
       }},
      {"truncate",
       [](List<int>& l, std::vector<int>& v, Rng& rng, int) {
         // Mostly the last few, as the audit log's cap does; now and then far more.
         const std::size_t cut = pick(rng, 50) == 0 ? pick(rng, v.size() + 1) : pick(rng, 4);
         const std::size_t n = v.size() - std::min(cut, v.size());
         l.truncate(n);
         if (n < v.size()) v.resize(n);
       }},
  };
  return all;
}

}  // namespace

// Long runs of changes, weighted to grow past many chunks; after each the list reads as the
// vector, and a copy taken before the change still reads as before.
TEST(List, ReadsAsAVectorAfterEveryChangeAndCopiesNeverChange) {
  Rng rng(7);
  List<int> list;
  std::vector<int> model;
  std::size_t largest = 0;
  for (int step = 0; step < 4000; ++step) {
    const List<int> before = list;
    const std::vector<int> modelBefore = model;
    // Growing three times as often as anything else, so the list reaches a few hundred.
    const std::size_t kind = pick(rng, 9);
    const Op& op = ops()[kind < 6 ? kind % 2 : kind - 4];
    op.apply(list, model, rng, step);
    ASSERT_EQ(std::vector<int>(list.begin(), list.end()), model)
        << "step " << step << ": " << op.name;
    ASSERT_EQ(std::vector<int>(before.begin(), before.end()), modelBefore) << "step " << step;
    ASSERT_TRUE(list.present());
    largest = std::max(largest, model.size());
  }
  EXPECT_GT(largest, 200u) << "spans several chunks";
}

TEST(List, ACopySharesTheRecordsAChangeLeavesAlone) {
  List<std::string> list;
  for (int i = 0; i < 300; ++i) list.pushBack("r" + std::to_string(i));
  List<std::string> copy = list;
  EXPECT_TRUE(copy.shares(list));
  copy.update(150, [](std::string& s) { s = "changed"; });
  copy.pushFront("new");
  EXPECT_FALSE(copy.shares(list));
  EXPECT_EQ(list[150], "r150");
  EXPECT_EQ(copy[151], "changed");
  for (std::size_t i = 0; i < 300; ++i) {
    if (i == 150) continue;
    EXPECT_EQ(copy.shared(i + 1), list.shared(i)) << i;  // the same object
  }
}

TEST(List, PresenceSurvivesRemovingEverything) {
  List<int> list;
  EXPECT_FALSE(list.present());
  list.pushBack(1);
  list.erase(0);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.present());
  List<int> marked;
  marked.markPresent();
  EXPECT_TRUE(marked.present());
  EXPECT_TRUE(marked == list);
}
