#include "store/audit.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <utility>

#include "store/audit_budget.h"
#include "store/store.h"
#include "support/records.h"
#include "support/store_fixture.h"
#include "text/time_format.h"

namespace {

class AuditTest : public StoreTest {
 protected:
  std::vector<AuditEntry> entries() {
    const std::shared_ptr<const DB> held = store().snapshot();
    const DB& db = *held;
    return itemsOf(db.Audit);
  }
};

}  // namespace

TEST_F(AuditTest, AppendsAtTheFrontWithTimeAndIP) {
  const std::int64_t before = nowUnix();
  (void)appendAudit(store(), "anna", kActionLogin, "Erfolg", "192.0.2.5");
  (void)appendAudit(store(), "", kActionLogout, "", "192.0.2.5");
  const std::int64_t after = nowUnix();

  const std::vector<AuditEntry> log = entries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Action, "logout");
  EXPECT_EQ(log[0].Actor, "");
  EXPECT_EQ(log[0].Details, "");
  EXPECT_EQ(log[1].Actor, "anna");
  EXPECT_EQ(log[1].Action, "login");
  EXPECT_EQ(log[1].Details, "Erfolg");
  for (const AuditEntry& e : log) {
    EXPECT_EQ(e.IP, "192.0.2.5");
    EXPECT_GE(e.Time, before);
    EXPECT_LE(e.Time, after);
  }
}

TEST_F(AuditTest, CapDropsTheOldest) {
  changeStore([&](DB& db) {
    for (std::size_t i = 0; i < kAuditCap; ++i) {
      // Newest first: entry 0 is the oldest and sits at the back.
      db.Audit.pushFront(AuditEntry{1, "a", "report", "e" + std::to_string(i), "ip"});
    }
  });
  (void)appendAudit(store(), "b", kActionConfirm, "new", "192.0.2.5");
  const std::vector<AuditEntry> log = entries();
  ASSERT_EQ(log.size(), 5000u);
  EXPECT_EQ(log.front().Details, "new");
  EXPECT_EQ(log[1].Details, "e4999");
  EXPECT_EQ(log.back().Details, "e1");
}

TEST_F(AuditTest, RecentRowsNewestFirstInLongFormat) {
  changeStore([&](DB& db) {
    db.Audit.pushFront(AuditEntry{1700000000, "anna", "login", "Erfolg", "192.0.2.5"});
    db.Audit.pushFront(AuditEntry{1700000061, "bob", "report", "ID 1 · x", "2001:db8::1"});
    db.Audit.pushFront(AuditEntry{1700003723, "", "logout", "", "203.0.113.7"});
  });
  const std::vector<AuditRow> rows = recentAudit(*store().snapshot(), 8);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Action, "logout");
  EXPECT_EQ(rows[0].When, formatLong(1700003723));
  EXPECT_EQ(rows[1].Actor, "bob");
  EXPECT_EQ(rows[1].Details, "ID 1 · x");
  EXPECT_EQ(rows[1].IP, "2001:db8::1");
  EXPECT_EQ(rows[2].Actor, "anna");
  EXPECT_EQ(rows[2].When, formatLong(1700000000));
  EXPECT_EQ(rows[2].When.size(), 19u);  // with seconds

  const std::vector<AuditRow> two = recentAudit(*store().snapshot(), 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].Actor, "bob");
  EXPECT_TRUE(recentAudit(*store().snapshot(), 0).empty());
}

// What a budget decided is written as it decided: the entry itself, a summary in the singular or
// the plural under the summary's actor without an address, or nothing at all.
TEST_F(AuditTest, WithinBudgetWritesTheEntryTheSummaryOrNothing) {
  const BudgetedEntry entry{"bob", kActionConfirmDenied, "ID 7 · eigener Eintrag", "192.0.2.5"};
  const BudgetSummary summary{"bob", "Aktion ohne Änderung", "Aktionen ohne Änderung"};
  using Kind = BudgetDecision::Kind;
  const struct {
    BudgetDecision Decision;
    const char* Actor;
    const char* Details;
    const char* IP;
  } cases[] = {
      {{Kind::Entry, 0}, "bob", "ID 7 · eigener Eintrag", "192.0.2.5"},
      {{Kind::Summary, 1}, "bob", "Nicht einzeln protokolliert: 1 Aktion ohne Änderung", ""},
      {{Kind::Summary, 523}, "bob", "Nicht einzeln protokolliert: 523 Aktionen ohne Änderung", ""},
  };
  // Written before it returns; the save's outcome comes once a paced save holds it.
  const auto append = [&](const BudgetDecision& decision) {
    std::promise<Error> saved;
    std::future<Error> outcome = saved.get_future();
    appendWithinBudget(store(), decision, entry, summary,
                       [&saved](Error result) { saved.set_value(std::move(result)); });
    return outcome.get();
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(append(c.Decision).ok());
    const AuditEntry written = entries().front();
    EXPECT_EQ(written.Actor, c.Actor) << c.Details;
    EXPECT_EQ(written.Action, kActionConfirmDenied) << c.Details;
    EXPECT_EQ(written.Details, c.Details);
    EXPECT_EQ(written.IP, c.IP) << c.Details;
  }
  const std::size_t before = entries().size();
  ASSERT_TRUE(append({Kind::Nothing, 0}).ok());
  EXPECT_EQ(entries().size(), before);
}
