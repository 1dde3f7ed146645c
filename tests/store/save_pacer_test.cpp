#include "store/save_pacer.h"

#include <gtest/gtest.h>

using std::chrono::milliseconds;

TEST(SavePacer, TurnsAreASecondApartAndSharedByWhoeverAsksBeforeThem) {
  const SavePacer::Clock::time_point t0{std::chrono::hours(1)};
  const struct {
    int AskedAt;  // ms after t0
    int Turn;     // ms after t0
  } asks[] = {
      {0, 0},          // nobody went before: at once
      {10, 1000},      // within the second: the next turn
      {500, 1000},     // shares it
      {999, 1000},     //
      {1000, 2000},    // the turn at 1000 is taken
      {1500, 2000},    //
      {2000, 3000},    //
      {5000, 5000},    // a quiet second since the last turn: at once
      {5999, 6000},    //
      {9000, 9000},    //
      {10000, 10000},  // exactly a second after the last turn
  };
  SavePacer pacer;
  for (const auto& a : asks) {
    EXPECT_EQ(pacer.turn(t0 + milliseconds(a.AskedAt)), t0 + milliseconds(a.Turn))
        << "asked at " << a.AskedAt << " ms";
  }
}
