// The order in which the cap closes waiting connections, over several loops, with the times
// given: no socket and no clock.
#include "server/connection_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FakeConnection : Registered {
  explicit FakeConnection(std::string n) : name(std::move(n)) {}
  void evict() override { ++evictions; }
  std::string name;
  int evictions = 0;
};

Registered::Clock::time_point at(int second) {
  return Registered::Clock::time_point{} + std::chrono::seconds(second);
}

// The connection evictOne chose, by name; "" when it chose none.
std::string evictOne(ConnectionRegistry& registry, std::vector<FakeConnection*>& all) {
  std::vector<int> before;
  for (const FakeConnection* c : all) before.push_back(c->evictions);
  if (!registry.evictOne()) return "";
  std::string chosen;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i]->evictions != before[i]) chosen += all[i]->name;
  }
  return chosen;
}

TEST(ConnectionRegistry, ClosesTheLongestUnfinishedThenTheLongestIdleOverAllLoopsNeverABusyOne) {
  ConnectionRegistry registry(3);
  FakeConnection idleEarly("idleEarly"), unfinished("unfinished"), busy("busy"),
      nextRequest("nextRequest"), idleLate("idleLate");
  std::vector<FakeConnection*> all = {&idleEarly, &unfinished, &busy, &nextRequest, &idleLate};
  registry.add(idleEarly, 0, at(1));
  registry.set(idleEarly, Standing::Idle, at(2));
  registry.add(unfinished, 1, at(3));
  registry.add(busy, 2, at(4));
  registry.set(busy, Standing::Busy, at(5));
  // A later request waits from its own start, not from the connection's accept.
  registry.add(nextRequest, 2, at(0));
  registry.set(nextRequest, Standing::Idle, at(6));
  registry.set(nextRequest, Standing::Unfinished, at(7));
  registry.add(idleLate, 0, at(8));
  registry.set(idleLate, Standing::Idle, at(9));

  for (const std::string want : {"unfinished", "nextRequest", "idleEarly", "idleLate", ""}) {
    EXPECT_EQ(evictOne(registry, all), want);
  }
  EXPECT_EQ(busy.evictions, 0);
  EXPECT_TRUE(registry.confirmEviction(unfinished));
  for (FakeConnection* c : all) registry.remove(*c);
}

TEST(ConnectionRegistry, AChosenConnectionThatBecameBusyGoesOnAsIfNeverChosen) {
  ConnectionRegistry registry(2);
  FakeConnection first("first"), second("second");
  std::vector<FakeConnection*> all = {&first, &second};
  registry.add(first, 0, at(1));
  registry.set(first, Standing::Idle, at(2));
  registry.add(second, 1, at(3));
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

}  // namespace
