#include "after_answer.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(AfterAnswer, WorkWaitsForTheAnswerOrTheThreadsEnd) {
  std::vector<int> done;
  afterAnswer([&] { done.push_back(1); });
  afterAnswer([&] {
    done.push_back(2);
    afterAnswer([&] { done.push_back(3); });  // queued by queued work: the same call runs it
  });
  EXPECT_TRUE(done.empty());
  runAfterAnswer();
  EXPECT_EQ(done, (std::vector<int>{1, 2, 3}));
  runAfterAnswer();
  EXPECT_EQ(done.size(), 3u);

  // Another thread's queue is its own, and runs when it ends.
  int other = 0;
  std::thread([&] { afterAnswer([&] { ++other; }); }).join();
  EXPECT_EQ(other, 1);
  EXPECT_EQ(done.size(), 3u);
}

TEST(AfterAnswer, AThreadThatNeverAnswersHoldsOnlyAFewPieces) {
  int done = 0;
  for (int i = 0; i < 1000; ++i) afterAnswer([&] { ++done; });
  EXPECT_GE(done, 1000 - 16);
  runAfterAnswer();
  EXPECT_EQ(done, 1000);
}
