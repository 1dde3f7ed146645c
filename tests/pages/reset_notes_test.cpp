#include "pages/reset_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = ResetNotes::Clock;
using std::chrono::seconds;

const Clock::time_point kStart{std::chrono::hours(1000)};

// The user names of notes, in their order.
std::vector<std::string> namesOf(const std::vector<ResetNote>& notes) {
  std::vector<std::string> names;
  for (const ResetNote& note : notes) names.push_back(note.Username);
  return names;
}

}  // namespace

TEST(ResetNotes, TakenOnceByTheirOwnSessionInTheOrderPut) {
  ResetNotes notes;
  notes.put("cookie-a", {"bob", "pw-bob"}, kStart);
  notes.put("cookie-b", {"dora", "pw-dora"}, kStart);
  notes.put("cookie-a", {"carol", "pw-carol"}, kStart + seconds(1));

  EXPECT_TRUE(notes.take("cookie-c", kStart + seconds(2)).empty());
  // A session is its cookie's exact value, not a prefix or another case of it.
  EXPECT_TRUE(notes.take("cookie-", kStart + seconds(2)).empty());
  EXPECT_TRUE(notes.take("COOKIE-A", kStart + seconds(2)).empty());
  const std::vector<ResetNote> taken = notes.take("cookie-a", kStart + seconds(2));
  ASSERT_EQ(namesOf(taken), (std::vector<std::string>{"bob", "carol"}));
  EXPECT_EQ(taken[0].Password, "pw-bob");
  EXPECT_EQ(taken[1].Password, "pw-carol");
  EXPECT_TRUE(notes.take("cookie-a", kStart + seconds(3)).empty()) << "shown once";
  EXPECT_EQ(namesOf(notes.take("cookie-b", kStart + seconds(3))), std::vector<std::string>{"dora"});
}

TEST(ResetNotes, ExpireFiveMinutesAfterTheirReset) {
  const struct {
    Clock::duration After;
    bool Shown;
  } cases[] = {
      {seconds(0), true},
      {seconds(299), true},
      {std::chrono::milliseconds(299'999), true},
      {seconds(300), false},
      {std::chrono::hours(24), false},
  };
  for (const auto& c : cases) {
    ResetNotes notes;
    notes.put("cookie", {"bob", "pw"}, kStart);
    EXPECT_EQ(notes.take("cookie", kStart + c.After).size(), c.Shown ? 1u : 0u)
        << std::chrono::duration_cast<std::chrono::milliseconds>(c.After).count() << " ms";
  }
  // Each note lives from its own reset: an older one goes, a younger one of the session stays.
  ResetNotes notes;
  notes.put("cookie", {"bob", "pw"}, kStart);
  notes.put("cookie", {"carol", "pw"}, kStart + seconds(200));
  EXPECT_EQ(namesOf(notes.take("cookie", kStart + seconds(400))),
            std::vector<std::string>{"carol"});
}

TEST(ResetNotes, BoundedPerSessionAndInAllOldestOutFirst) {
  ResetNotes notes;
  for (std::size_t i = 0; i <= ResetNotes::kPerSession; ++i) {
    notes.put("busy", {"user" + std::to_string(i), "pw"}, kStart);
  }
  notes.put("quiet", {"bob", "pw"}, kStart);
  const std::vector<std::string> busy = namesOf(notes.take("busy", kStart));
  ASSERT_EQ(busy.size(), ResetNotes::kPerSession);
  EXPECT_EQ(busy.front(), "user1");
  EXPECT_EQ(busy.back(), "user" + std::to_string(ResetNotes::kPerSession));
  EXPECT_EQ(notes.take("quiet", kStart).size(), 1u) << "a busy session pushes out only its own";

  for (std::size_t i = 0; i <= ResetNotes::kInAll; ++i) {
    notes.put("session" + std::to_string(i), {"bob", "pw"}, kStart);
  }
  EXPECT_TRUE(notes.take("session0", kStart).empty()) << "the oldest goes";
  EXPECT_EQ(notes.take("session1", kStart).size(), 1u);
  EXPECT_EQ(notes.take("session" + std::to_string(ResetNotes::kInAll), kStart).size(), 1u);

  // Expired notes make room before any live one goes.
  for (std::size_t i = 0; i < ResetNotes::kInAll; ++i) {
    notes.put("old" + std::to_string(i), {"bob", "pw"}, kStart);
  }
  const Clock::time_point later = kStart + std::chrono::minutes(4);
  for (std::size_t i = 0; i < ResetNotes::kInAll - 1; ++i) {
    notes.put("new" + std::to_string(i), {"bob", "pw"}, later);
  }
  notes.put("last", {"bob", "pw"}, kStart + std::chrono::minutes(6));
  EXPECT_EQ(notes.take("new0", kStart + std::chrono::minutes(6)).size(), 1u);
  EXPECT_EQ(notes.take("last", kStart + std::chrono::minutes(6)).size(), 1u);
}
