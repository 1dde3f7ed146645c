#include "store/audit_budget.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

constexpr std::int64_t kT = 1000000;

using Kind = BudgetDecision::Kind;

List<User> accounts(std::initializer_list<const char*> names) {
  List<User> users;
  for (const char* name : names) users.pushBack({name, "", false, 0});
  return users;
}

// Spends member's budget at kT, up to its first summary.
void spend(MemberBudgets& budgets, const char* member, const List<User>& users) {
  for (int i = 0; i <= 100; ++i) {
    if (budgets.admit(member, kT, users).What == Kind::Summary) return;
  }
  ADD_FAILURE() << member << ": no summary after 101";
}

}  // namespace

TEST(MemberBudgets, EachMemberHasABudgetOfHerOwn) {
  MemberBudgets budgets;
  const List<User> users = accounts({"alice", "bob"});
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(budgets.admit("alice", kT, users).What, Kind::Entry) << i;
  }
  EXPECT_EQ(budgets.admit("alice", kT, users).What, Kind::Summary);
  EXPECT_EQ(budgets.admit("alice", kT + 1, users).What, Kind::Nothing);
  EXPECT_EQ(budgets.admit("bob", kT + 1, users).What, Kind::Entry) << "alice's flood is hers";
  const BudgetDecision next = budgets.admit("alice", kT + 60, users);
  EXPECT_EQ(next.What, Kind::Summary);
  EXPECT_EQ(next.Counted, 2u);
}

// The map holds no more budgets than there are accounts, plus one for a name whose account went
// while its request was under way; a deleted account's budget goes once the room is needed.
TEST(MemberBudgets, DeletedAccountsMakeRoomAndTheMapStaysBounded) {
  MemberBudgets budgets;
  List<User> users = accounts({"alice", "bob", "carol"});
  for (const char* member : {"alice", "bob", "carol"}) (void)budgets.admit(member, kT, users);
  EXPECT_EQ(budgets.size(), 3u);

  users = accounts({"alice", "carol", "dave"});  // bob deleted, dave created
  (void)budgets.admit("dave", kT, users);
  EXPECT_EQ(budgets.size(), 3u) << "bob's budget made room for dave's";
  (void)budgets.admit("ghost", kT, users);  // deleted since its session was checked
  EXPECT_EQ(budgets.size(), 4u);
  for (int i = 0; i < 50; ++i) (void)budgets.admit("ghost" + std::to_string(i), kT, users);
  EXPECT_LE(budgets.size(), 4u);

  // A budget that stays is not reset by the sweep.
  spend(budgets, "carol", users);
  (void)budgets.admit("erin", kT, accounts({"carol", "erin"}));
  EXPECT_EQ(budgets.admit("carol", kT + 1, users).What, Kind::Nothing);
}
