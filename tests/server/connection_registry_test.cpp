// The order in which the cap closes waiting connections and stalled answers, with the times given:
// no socket and no clock.
#include "server/connection_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct FakeConnection : Registered {
  explicit FakeConnection(std::string n) : name(std::move(n)) {}
  void evict() override { ++evictions; }
  std::string name;
  int evictions = 0;
};

Registered::Clock::time_point atMs(int millisecond) {
  return Registered::Clock::time_point{} + std::chrono::milliseconds(millisecond);
}

Registered::Clock::time_point at(int second) { return atMs(second * 1000); }

// The connection evictOne chose at now, by name; "" when it chose none.
std::string evictOne(ConnectionRegistry& registry, std::vector<FakeConnection*>& all,
                     Registered::Clock::time_point now = at(100)) {
  std::vector<int> before;
  for (const FakeConnection* c : all) before.push_back(c->evictions);
  if (!registry.evictOne(now)) return "";
  std::string chosen;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i]->evictions != before[i]) chosen += all[i]->name;
  }
  return chosen;
}

// A connection whose request came in at its first piece's time and whose answer then went out
// in these pieces (milliseconds, bytes), each after a wait.
void sendPieces(ConnectionRegistry& registry, FakeConnection& c,
                const std::vector<std::pair<int, std::size_t>>& pieces) {
  registry.set(c, Standing::Unfinished, atMs(pieces.front().first));
  registry.set(c, Standing::Busy, atMs(pieces.front().first));
  for (const auto& [ms, bytes] : pieces) registry.sent(c, bytes, atMs(ms));
}

// Pieces of bytes every step milliseconds from 0 to end.
std::vector<std::pair<int, std::size_t>> steady(std::size_t bytes, int step, int end) {
  std::vector<std::pair<int, std::size_t>> pieces;
  for (int ms = 0; ms <= end; ms += step) pieces.emplace_back(ms, bytes);
  return pieces;
}

TEST(ConnectionRegistry, ClosesTheLongestUnfinishedThenTheLongestIdleNeverABusyOne) {
  ConnectionRegistry registry;
  FakeConnection idleEarly("idleEarly"), unfinished("unfinished"), busy("busy"),
      nextRequest("nextRequest"), idleLate("idleLate");
  std::vector<FakeConnection*> all = {&idleEarly, &unfinished, &busy, &nextRequest, &idleLate};
  registry.set(idleEarly, Standing::Unfinished, at(1));
  registry.set(idleEarly, Standing::Idle, at(2));
  registry.set(unfinished, Standing::Unfinished, at(3));
  registry.set(busy, Standing::Unfinished, at(4));
  registry.set(busy, Standing::Busy, at(5));
  // A later request waits from its own start, not from the connection's accept.
  registry.set(nextRequest, Standing::Unfinished, at(0));
  registry.set(nextRequest, Standing::Idle, at(6));
  registry.set(nextRequest, Standing::Unfinished, at(7));
  registry.set(idleLate, Standing::Unfinished, at(8));
  registry.set(idleLate, Standing::Idle, at(9));

  for (const std::string want : {"unfinished", "nextRequest", "idleEarly", "idleLate", ""}) {
    EXPECT_EQ(evictOne(registry, all), want);
  }
  EXPECT_EQ(busy.evictions, 0);
  EXPECT_TRUE(registry.confirmEviction(unfinished));
  for (FakeConnection* c : all) registry.remove(*c);
}

// Stalled answers go after every waiting connection, the one whose last progress is oldest
// first; an answer that moves, and one written at once (Busy), are never closed;
// an answer that is done is idle like any other.
TEST(ConnectionRegistry, ClosesStalledAnswersAfterTheWaitingOnesByTheirLastProgress) {
  ConnectionRegistry registry;
  FakeConnection stalledLate("stalledLate"), stalledEarly("stalledEarly"), moving("moving"),
      idle("idle"), unfinished("unfinished"), busy("busy"), done("done"), woken("woken");
  std::vector<FakeConnection*> all = {&stalledLate, &stalledEarly, &moving, &idle,
                                      &unfinished,  &busy,         &done,   &woken};
  // In the order of their times, as the server calls with the clock's.
  registry.set(busy, Standing::Unfinished, at(1));
  registry.set(busy, Standing::Busy, at(1));
  sendPieces(registry, done, {{10000, 500}});
  sendPieces(registry, stalledEarly, {{40000, 40000}});
  sendPieces(registry, stalledLate, {{50000, 40000}});
  registry.sent(stalledEarly, 4000, atMs(55000));
  sendPieces(registry, woken, {{57000, 20000}});
  registry.sent(stalledLate, 4000, atMs(60000));
  registry.set(idle, Standing::Unfinished, at(98));
  registry.set(idle, Standing::Idle, at(99));
  registry.set(unfinished, Standing::Unfinished, at(99));
  sendPieces(registry, moving, {{99500, 2000}});
  registry.set(done, Standing::Idle, atMs(99500));
  // Woken without taking anything: no progress since its first piece.
  registry.sent(woken, 0, atMs(99900));

  for (const std::string want :
       {"unfinished", "idle", "done", "stalledEarly", "woken", "stalledLate", ""}) {
    EXPECT_EQ(evictOne(registry, all, at(100)), want);
  }
  EXPECT_EQ(moving.evictions, 0);
  EXPECT_EQ(busy.evictions, 0);
  // Once it has taken nothing for a second, the moving one stalls too.
  EXPECT_EQ(evictOne(registry, all, atMs(100500)), "moving");
  for (FakeConnection* c : all) registry.remove(*c);
}

// Whether an answer counts as stalled: less than 1 KiB in the last second, however its bytes
// fell into pieces and onto the seconds.
TEST(ConnectionRegistry, AnAnswerStallsBelowAKibibyteInTheLastSecond) {
  const struct {
    const char* what;
    std::vector<std::pair<int, std::size_t>> pieces;
    int nowMs;
    bool stalled;
  } cases[] = {
      {"a large piece a second ago", {{0, 100000}}, 1000, true},
      {"a large piece just under a second ago", {{0, 100000}}, 999, false},
      {"1023 bytes in pieces within the second", {{0, 0}, {100, 500}, {600, 523}}, 900, true},
      {"1024 bytes in pieces within the second", {{0, 0}, {100, 500}, {600, 524}}, 900, false},
      {"a first piece of nothing", {{0, 0}}, 10, true},
      {"2 KiB a second in small pieces, just after a new second began", steady(256, 125, 2000),
       2010, false},
      {"the same, half a second on", steady(256, 125, 2000), 2500, false},
      {"512 B a second in small pieces", steady(64, 125, 2000), 2010, true},
      {"a large piece long ago, then a trickle", {{0, 100000}, {1500, 10}}, 2400, true},
      {"pieces again after a pause of seconds", {{0, 100000}, {5000, 10}, {5200, 600}}, 5300, true},
  };
  for (const auto& c : cases) {
    ConnectionRegistry registry;
    FakeConnection answer("answer");
    std::vector<FakeConnection*> all = {&answer};
    sendPieces(registry, answer, c.pieces);
    EXPECT_EQ(evictOne(registry, all, atMs(c.nowMs)), c.stalled ? "answer" : "") << c.what;
    registry.remove(answer);
  }
}

TEST(ConnectionRegistry, AChosenConnectionThatBecameBusyGoesOnAsIfNeverChosen) {
  ConnectionRegistry registry;
  FakeConnection first("first"), second("second");
  std::vector<FakeConnection*> all = {&first, &second};
  registry.set(first, Standing::Unfinished, at(1));
  registry.set(first, Standing::Idle, at(2));
  registry.set(second, Standing::Unfinished, at(3));
  registry.set(second, Standing::Idle, at(4));

  EXPECT_EQ(evictOne(registry, all), "first");
  // Its request came in before the close reached its loop.
  registry.set(first, Standing::Busy, at(5));
  EXPECT_FALSE(registry.confirmEviction(first));
  EXPECT_EQ(evictOne(registry, all), "second");
  EXPECT_TRUE(registry.confirmEviction(second));
  registry.remove(second);

  registry.set(first, Standing::Idle, at(6));
  EXPECT_EQ(evictOne(registry, all), "first");
  registry.remove(first);
  EXPECT_EQ(evictOne(registry, all), "");
}

// The cap must not choose a connection again while its close is on the way to its loop, even if
// its standing changed meanwhile.
TEST(ConnectionRegistry, AChosenConnectionIsNotChosenAgainBeforeItsLoopConfirms) {
  ConnectionRegistry registry;
  FakeConnection first("first"), second("second");
  std::vector<FakeConnection*> all = {&first, &second};
  registry.set(first, Standing::Idle, at(1));
  registry.set(second, Standing::Idle, at(2));

  EXPECT_EQ(evictOne(registry, all), "first");
  registry.set(first, Standing::Unfinished, at(3));  // its next request began meanwhile
  EXPECT_EQ(evictOne(registry, all), "second");
  EXPECT_EQ(evictOne(registry, all), "");
  EXPECT_TRUE(registry.confirmEviction(first));
  EXPECT_TRUE(registry.confirmEviction(second));
  for (FakeConnection* c : all) registry.remove(*c);
}

}  // namespace
