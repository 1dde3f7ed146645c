#include "pages/report_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "routes.h"
#include "store/audit.h"
#include "store/audit_budget.h"
#include "store/store.h"
#include "store/users.h"
#include "support/records.h"
#include "support/requests.h"
#include "support/store_fixture.h"
#include "text/unicode.h"

namespace {

// "actor | action | details", for comparing entries in one line with a readable failure.
std::string entryText(std::string_view actor, std::string_view action, std::string_view details) {
  return std::string(actor) + " | " + std::string(action) + " | " + std::string(details);
}

std::string entryText(const AuditEntry& entry) {
  return entryText(entry.Actor, entry.Action, entry.Details);
}

// alice and bob are members, root is an admin.
class ReportActions : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(createUser(store(), "alice", "pw", false).ok());
    ASSERT_TRUE(createUser(store(), "bob", "pw", false).ok());
    ASSERT_TRUE(createUser(store(), "root", "pw", true).ok());
    clearAudit();
  }

  // POSTs form to path as user and returns the redirect target (or the status when there is none).
  std::string post(std::string_view path, std::string_view user, std::vector<Param> form) {
    Request req = withSession(app().Cookie, makeRequest("POST", path, std::move(form)), user);
    const Response res = routed(app(), req);
    if (res.Status != 302) return "status " + std::to_string(res.Status);
    for (const Header& h : res.Headers) {
      if (h.Name == "Location") return h.Value;
    }
    return "no Location";
  }

  std::string report(std::string_view user, std::string_view name, std::string_view reason = "") {
    return post("/report", user, {{"name", std::string(name)}, {"reason", std::string(reason)}});
  }

  DB state() {
    const std::shared_ptr<const DB> held = store().snapshot();
    const DB& db = *held;
    return db;
  }

  void clearAudit() {
    changeStore([&](DB& db) { db.Audit = {}; });
  }

  // Every entry so far, newest first.
  std::vector<AuditEntry> audit() { return itemsOf(state().Audit); }

  std::string newestEntry() {
    const std::vector<AuditEntry> entries = audit();
    return entries.empty() ? "(no entry)" : entryText(entries.front());
  }

  // The one report in the store.
  Report only(const DB& data) {
    if (data.Reports.size() == 1) return data.Reports.front();
    ADD_FAILURE() << data.Reports.size() << " reports, want 1";
    return {};
  }
};

}  // namespace

TEST_F(ReportActions, ReportGoesToTheFrontWithItsReason) {
  EXPECT_EQ(report("alice", "  max  ", "  spam\t"), "/");
  EXPECT_EQ(report("bob", "erika"), "/");

  const DB data = state();
  ASSERT_EQ(data.Reports.size(), 2u);
  const Report& newest = data.Reports[0];
  // The second post is at index 0, since new reports go to the front.
  EXPECT_EQ(newest.ID, 2);
  EXPECT_EQ(newest.Name, "erika");
  EXPECT_FALSE(newest.Reasons.present());  // a report without a reason has no reason list

  const Report& first = data.Reports[1];
  EXPECT_EQ(first.ID, 1);
  EXPECT_EQ(first.Name, "max");
  EXPECT_EQ(first.Status, kStatusReported);
  EXPECT_EQ(first.ReportedBy, "alice");
  EXPECT_EQ(first.ConfirmedBy, "");
  EXPECT_EQ(first.ConfirmedAt, 0);
  EXPECT_GT(first.CreatedAt, 0);
  ASSERT_EQ(first.Reasons.size(), 1u);
  // The text is trimmed, and the reason carries the same time as the report it came with.
  EXPECT_EQ(first.Reasons[0], (Reason{1, "spam", "alice", first.CreatedAt}));
  // Two reports used IDs 1 and 2, but only one of them had a reason, so NextRID has moved just
  // from 1 to 2.
  EXPECT_EQ(data.NextID, 3);
  EXPECT_EQ(data.NextRID, 2);

  const std::vector<AuditEntry> entries = audit();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entryText(entries[0]), entryText("bob", kActionReport, "ID 2 · erika"));
  EXPECT_EQ(entryText(entries[1]), entryText("alice", kActionReport, "ID 1 · max"));
}

TEST_F(ReportActions, EmptyNameOnlyRedirects) {
  // The name holds a space, a tab and U+3000, the ideographic space, and counts as empty once
  // trimmed. The reason that came with it is dropped too, and no ID is used up.
  EXPECT_EQ(report("alice", " \t\u3000", "spam"), "/?msg=leer");
  const DB data = state();
  EXPECT_TRUE(data.Reports.empty());
  EXPECT_EQ(data.NextID, 1);
  EXPECT_EQ(data.NextRID, 1);
  EXPECT_TRUE(data.Audit.empty());
}

// A control character inside a name or reason refuses the request as an empty text does: nothing
// is stored, no ID is taken and nothing is audited.
TEST_F(ReportActions, ControlCharactersRefuseLikeAnEmptyText) {
  ASSERT_EQ(report("alice", "max"), "/");
  clearAudit();
  const DB before = state();
  const std::string_view refused[] = {
      std::string_view("\0", 1), "\a", "\t", "\n", "\x7f", "\u0085", "\u202e", "\u2066", "\u2069"};
  for (const std::string_view c : refused) {
    SCOPED_TRACE(testing::Message() << "character " << testing::PrintToString(std::string(c)));
    const std::string inside = "er" + std::string(c) + "ika";
    EXPECT_EQ(report("bob", inside), "/?msg=leer");
    EXPECT_EQ(report("bob", "erika", "sp" + std::string(c) + "am"), "/?msg=leer");
    EXPECT_EQ(post("/reasons/add", "bob", {{"id", "1"}, {"text", inside}}), "/?msg=reason_empty");
    const DB after = state();
    EXPECT_EQ(after.Reports, before.Reports);
    EXPECT_EQ(after.NextID, before.NextID);
    EXPECT_EQ(after.NextRID, before.NextRID);
    EXPECT_TRUE(after.Audit.empty());
  }

  // White space at the ends is trimmed first; format characters that open nothing are kept.
  EXPECT_EQ(report("bob", "\terika\n", "\u200bspam\u00ad\u200f\t"), "/");
  EXPECT_EQ(post("/reasons/add", "bob", {{"id", "1"}, {"text", "\ufeffwhy\u200e"}}), "/");
  const DB after = state();
  ASSERT_EQ(after.Reports.size(), 2u);
  EXPECT_EQ(after.Reports[0].Name, "erika");
  ASSERT_EQ(after.Reports[0].Reasons.size(), 1u);
  EXPECT_EQ(after.Reports[0].Reasons[0].Text, "\u200bspam\u00ad\u200f");
  ASSERT_EQ(after.Reports[1].Reasons.size(), 1u);
  EXPECT_EQ(after.Reports[1].Reasons[0].Text, "\ufeffwhy\u200e");
}

TEST_F(ReportActions, DuplicatesUnderSimpleCaseFolding) {
  // collide tells whether entered must be refused as a duplicate of stored. The colliding cases
  // have to come first in the table, because of the NextRID check below.
  const struct {
    std::string_view stored, entered;
    bool collide;
    bool confirmStored;  // whether the stored report is confirmed first
  } cases[] = {
      {"max", "max", true, false},
      {"max", "MAX", true, false},
      {"max", "  Max ", true, false},
      {"ÄBC", "äbc", true, false},
      {"äbc", "ÄBC", true, true},
      {"ΣΑΣ", "σας", true, false},          // capital, small and final sigma fold alike
      {"k", "\u212a", true, false},         // KELVIN SIGN folds to k
      {"straße", "STRAẞE", true, false},    // capital sharp s folds to ß
      {"Straße", "STRASSE", false, false},  // ß folds to ss only under full folding
      {"Straße", "strasse", false, true},
      {"ﬃ", "ffi", false, false},
      {"İ", "i", false, false},  // U+0130 has no simple folding
      {"max", "max.", false, false},
      {"max", "ma", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored \"" << c.stored << "\", entered \"" << c.entered
                                    << "\"" << (c.confirmStored ? ", confirmed" : ""));
    // Each case starts with an empty list and with ID 1, which the confirm post below relies on.
    // NextRID is not reset.
    changeStore([&](DB& db) {
      db.Reports = {};
      db.Audit = {};
      db.NextID = 1;
    });
    ASSERT_EQ(report("alice", c.stored), "/");
    if (c.confirmStored) {
      ASSERT_EQ(post("/confirm", "bob", {{"id", "1"}}), "/");
    }
    ASSERT_EQ(report("alice", "filler"), "/");  // the stored one is no longer the newest

    EXPECT_EQ(report("bob", c.entered, "why"), c.collide ? "/?msg=exists" : "/");
    const DB data = state();
    if (c.collide) {
      EXPECT_EQ(data.Reports.size(), 2u);
      // The stored report took ID 1 and the filler ID 2; the refused one takes none.
      EXPECT_EQ(data.NextID, 3);
      // Still 1 because a refused report uses up no reason ID. Each case that does not collide
      // stores the reason "why" and moves the counter on, so a colliding case placed after one of
      // those would fail here.
      EXPECT_EQ(data.NextRID, 1);
      ASSERT_FALSE(data.Audit.empty());
      // The entry shows the name as typed but trimmed, not folded: "  Max " is recorded as
      // "Duplikat: Max".
      EXPECT_EQ(newestEntry(),
                entryText("bob", kActionReportSkip, "Duplikat: " + trimSpace(c.entered)));
    } else {
      EXPECT_EQ(data.Reports.size(), 3u);
      EXPECT_EQ(data.NextID, 4);
      ASSERT_FALSE(data.Audit.empty());
      EXPECT_EQ(data.Audit[0].Action, kActionReport);
    }
  }
}

TEST_F(ReportActions, ConfirmOnlyByAnotherUserAndOnlyOnce) {
  ASSERT_EQ(report("alice", "max"), "/");
  clearAudit();

  // The reporter gets the same redirect as a successful confirmation; only the unchanged status
  // and the audit entry show the refusal.
  EXPECT_EQ(post("/confirm", "alice", {{"id", "1"}}), "/");
  EXPECT_EQ(only(state()).Status, kStatusReported);
  ASSERT_EQ(audit().size(), 1u);
  EXPECT_EQ(newestEntry(), entryText("alice", kActionConfirmDenied, "ID 1 · eigener Eintrag"));

  EXPECT_EQ(post("/confirm", "bob", {{"id", "1"}}), "/");
  const Report confirmed = only(state());
  EXPECT_EQ(confirmed.Status, kStatusConfirmed);
  EXPECT_EQ(confirmed.ConfirmedBy, "bob");
  // Equal times are allowed, as both posts can fall within the same tick of the clock.
  EXPECT_GE(confirmed.ConfirmedAt, confirmed.CreatedAt);
  ASSERT_EQ(audit().size(), 2u);
  EXPECT_EQ(newestEntry(), entryText("bob", kActionConfirm, "ID 1 · max"));

  // A second confirmation changes nothing and is not recorded.
  EXPECT_EQ(post("/confirm", "root", {{"id", "1"}}), "/");
  EXPECT_EQ(only(state()), confirmed);
  EXPECT_EQ(audit().size(), 2u);

  // The reporter is refused also on a confirmed report.
  EXPECT_EQ(post("/confirm", "alice", {{"id", "1"}}), "/");
  EXPECT_EQ(only(state()), confirmed);
  ASSERT_EQ(audit().size(), 3u);
  EXPECT_EQ(newestEntry(), entryText("alice", kActionConfirmDenied, "ID 1 · eigener Eintrag"));

  // IDs that match no report only redirect.
  for (std::string_view id : {"2", "0", "abc", "", "-1"}) {
    // "2" is a well-formed ID without a report, the others can't belong to one. None of them
    // leaves an audit entry, as the unchanged count of 3 below shows.
    EXPECT_EQ(post("/confirm", "bob", {{"id", std::string(id)}}), "/") << "id " << id;
  }
  EXPECT_EQ(audit().size(), 3u);
}

// A report takes 51 reasons; the 52nd is refused.
TEST_F(ReportActions, ReasonsUpToFiftyOne) {
  ASSERT_EQ(report("alice", "max"), "/");
  clearAudit();
  for (int i = 1; i <= 51; ++i) {
    ASSERT_EQ(post("/reasons/add", "bob", {{"id", "1"}, {"text", " r" + std::to_string(i) + " "}}),
              "/")
        << "reason " << i;
  }
  DB data = state();
  ASSERT_EQ(only(data).Reasons.size(), 51u);
  // only() returns a temporary report, so the reason is copied to outlive it.
  const Reason last = only(data).Reasons.back();
  EXPECT_EQ(last.ID, 51);
  EXPECT_EQ(last.Text, "r51");
  EXPECT_EQ(last.AddedBy, "bob");
  EXPECT_GT(last.AddedAt, 0);
  // The counter began at 1 and 51 reasons were stored, so the next ID is 52.
  EXPECT_EQ(data.NextRID, 52);
  EXPECT_EQ(newestEntry(), entryText("bob", kActionReasonAdd, "Report 1"));

  // The refusal is visible only in the audit log: the redirect is the usual one and no reason ID
  // is used up.
  EXPECT_EQ(post("/reasons/add", "bob", {{"id", "1"}, {"text", "r52"}}), "/");
  data = state();
  EXPECT_EQ(only(data).Reasons.size(), 51u);
  EXPECT_EQ(data.NextRID, 52);
  EXPECT_EQ(newestEntry(), entryText("bob", kActionReasonAddFailed, "Report 1"));
}

TEST_F(ReportActions, ReasonAddRefusals) {
  ASSERT_EQ(report("alice", "max"), "/");
  clearAudit();

  // Blank text is the one refusal here that is told to the user by a message, and it leaves no
  // audit entry.
  EXPECT_EQ(post("/reasons/add", "bob", {{"id", "1"}, {"text", "  "}}), "/?msg=reason_empty");
  EXPECT_TRUE(audit().empty());

  // The details show how the ID was read: text that is not a number becomes 0, and numbers beyond
  // 64 bits are clamped to the nearest end of the range. No such report exists, so each case ends
  // as a failed add.
  const struct {
    std::string_view id, details;
  } cases[] = {
      {"2", "Report 2"},
      {"x1", "Report 0"},
      {"99999999999999999999", "Report 9223372036854775807"},
      {"-99999999999999999999", "Report -9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(post("/reasons/add", "bob", {{"id", std::string(c.id)}, {"text", "t"}}), "/");
    const DB data = state();
    EXPECT_EQ(data.NextRID, 1) << "id " << c.id;
    EXPECT_EQ(newestEntry(), entryText("bob", kActionReasonAddFailed, c.details));
  }
  // The refused adds must not leave an empty reason list behind either.
  EXPECT_FALSE(only(state()).Reasons.present());
}

TEST_F(ReportActions, ReasonRemovalByIDKeepsTheOrder) {
  // Reason IDs are counted across reports: r1 to r4 get 1 to 4 on report 1, and e5 gets 5 on
  // report 2. The failure cases below depend on these numbers.
  ASSERT_EQ(report("alice", "max", "r1"), "/");
  ASSERT_EQ(post("/reasons/add", "bob", {{"id", "1"}, {"text", "r2"}}), "/");
  ASSERT_EQ(post("/reasons/add", "bob", {{"id", "1"}, {"text", "r3"}}), "/");
  ASSERT_EQ(post("/reasons/add", "bob", {{"id", "1"}, {"text", "r4"}}), "/");
  ASSERT_EQ(report("bob", "erika", "e5"), "/");
  clearAudit();

  EXPECT_EQ(post("/reasons/delete", "root", {{"id", "1"}, {"rsid", "2"}}), "/");
  const DB data = state();
  ASSERT_EQ(data.Reports.size(), 2u);
  std::vector<std::string> left;
  // Index 1 is "max", as "erika" was reported later and stands in front of it.
  for (const Reason& r : data.Reports[1].Reasons) left.push_back(r.Text);
  EXPECT_EQ(left, (std::vector<std::string>{"r1", "r3", "r4"}));
  EXPECT_EQ(newestEntry(), entryText("root", kActionReasonDelete, "Report 1, Reason 2"));

  // A reason goes only if it belongs to the report named with it: reason 5 exists, but not on
  // report 1. A reason ID that is not a number is read as 0.
  const struct {
    std::string_view id, rsid, details;
  } failures[] = {
      {"1", "2", "Report 1, Reason 2"},  // already removed
      {"1", "5", "Report 1, Reason 5"},  // a reason of another report
      {"3", "1", "Report 3, Reason 1"},
      {"1", "abc", "Report 1, Reason 0"},
  };
  for (const auto& f : failures) {
    EXPECT_EQ(
        post("/reasons/delete", "root", {{"id", std::string(f.id)}, {"rsid", std::string(f.rsid)}}),
        "/");
    const DB now = state();
    // Compares all reports with the state after the one successful removal, so a wrong removal on
    // either report would show.
    EXPECT_EQ(now.Reports, data.Reports) << f.details;
    EXPECT_EQ(newestEntry(), entryText("root", kActionReasonDeleteFailed, f.details));
  }
}

TEST_F(ReportActions, DeleteRemovesOneReportAndIDsKeepGrowing) {
  ASSERT_EQ(report("alice", "one"), "/");
  ASSERT_EQ(report("alice", "two", "why"), "/");
  ASSERT_EQ(report("alice", "three"), "/");
  clearAudit();

  // bob is not an admin: he gets a 403 instead of a redirect, and the attempt is not recorded.
  EXPECT_EQ(post("/delete", "bob", {{"id", "2"}}), "status 403");
  EXPECT_EQ(state().Reports.size(), 3u);
  EXPECT_TRUE(audit().empty());

  EXPECT_EQ(post("/delete", "root", {{"id", "2"}}), "/");
  DB data = state();
  ASSERT_EQ(data.Reports.size(), 2u);
  EXPECT_EQ(data.Reports[0].Name, "three");
  EXPECT_EQ(data.Reports[1].Name, "one");
  ASSERT_EQ(audit().size(), 1u);
  EXPECT_EQ(newestEntry(), entryText("root", kActionDelete, "ID 2 · two"));

  // A failed delete is not recorded.
  EXPECT_EQ(post("/delete", "root", {{"id", "2"}}), "/");
  EXPECT_EQ(state().Reports, data.Reports);
  EXPECT_EQ(audit().size(), 1u);

  // Deleting the newest report does not hand its ID out again.
  EXPECT_EQ(post("/delete", "root", {{"id", "3"}}), "/");
  EXPECT_EQ(report("alice", "four"), "/");
  data = state();
  // ID 3 has just been freed, yet the new report gets 4, since IDs come from the counter and not
  // from the highest ID in the list.
  EXPECT_EQ(data.Reports[0].ID, 4);
  EXPECT_EQ(data.NextID, 5);
}

// At the end of the ID range nothing new is made (neither a report nor a reason), the counters
// stay, and the rest goes on working.
TEST_F(ReportActions, AtTheEndOfTheIDRangeNothingNewIsMade) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(report("alice", "first"), "/");
  const std::int64_t first = only(state()).ID;
  // A counter at the maximum counts as used up: handing that ID out would leave no valid next
  // value, as adding 1 overflows.
  changeStore([&](DB& db) {
    db.NextID = kMax;
    db.NextRID = kMax;
  });
  clearAudit();

  // The redirect looks like a success; the missing report shows only in the audit entry and in the
  // store.
  EXPECT_EQ(report("alice", "second"), "/");
  EXPECT_EQ(newestEntry(), entryText("alice", kActionReportSkip, "Keine freie ID: second"));
  EXPECT_EQ(post("/reasons/add", "alice", {{"id", std::to_string(first)}, {"text", "why"}}), "/");
  EXPECT_EQ(newestEntry(),
            entryText("alice", kActionReasonAddFailed, "Report " + std::to_string(first)));

  // Report IDs left, reason IDs not: a report with a reason is not made.
  changeStore([](DB& db) { db.NextID = 7; });
  // NextID is 7 and would do, but the reason needs an ID as well. The report is refused as a whole
  // rather than stored without its reason.
  EXPECT_EQ(report("alice", "third", "why"), "/");
  EXPECT_EQ(newestEntry(), entryText("alice", kActionReportSkip, "Keine freie ID: third"));

  // Confirming needs no new ID, so it still works on the report made before the counters were
  // moved.
  EXPECT_EQ(post("/confirm", "bob", {{"id", std::to_string(first)}}), "/");
  const DB data = state();
  const Report kept = only(data);
  EXPECT_EQ(kept.Name, "first");
  EXPECT_EQ(kept.Status, kStatusConfirmed);
  EXPECT_FALSE(kept.Reasons.present());
  EXPECT_EQ(data.NextRID, kMax);
}

// A member's refusals keep to her own budget: a hundred entries, then a summary, and a refusal
// past them writes nothing, not even a save; another member's refusals and her own changes are
// still recorded one by one.
TEST_F(ReportActions, RefusalsKeepToTheMembersBudgetWhileChangesStayOneByOne) {
  ASSERT_EQ(report("alice", "max"), "/");
  clearAudit();
  {
    // At once, so that they share the paced saves.
    std::vector<std::jthread> refusals;
    for (int i = 0; i < 120; ++i) {
      refusals.emplace_back([this] { EXPECT_EQ(post("/confirm", "alice", {{"id", "1"}}), "/"); });
    }
  }
  const auto count = [this](const std::string& text) {
    return std::ranges::count_if(audit(),
                                 [&](const AuditEntry& e) { return entryText(e) == text; });
  };
  EXPECT_EQ(count(entryText("alice", kActionConfirmDenied, "ID 1 · eigener Eintrag")), 100);
  const std::string summary = entryText("alice", kActionConfirmDenied,
                                        "Nicht einzeln protokolliert: 1 Aktion ohne Änderung");
  EXPECT_EQ(count(summary), 1);
  EXPECT_EQ(audit().size(), 101u);
  for (const AuditEntry& e : audit()) {
    if (entryText(e) == summary) {
      EXPECT_EQ(e.IP, "") << "it stands for requests from any address";
    }
  }

  // A save replaces the file, so its inode tells whether one ran.
  const auto fileID = [this] {
    struct stat st {};
    return ::stat(dataFile().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const ino_t file = fileID();
  EXPECT_EQ(report("alice", "MAX"), "/?msg=exists");
  EXPECT_EQ(post("/reasons/add", "alice", {{"id", "9"}, {"text", "why"}}), "/");
  EXPECT_EQ(post("/confirm", "alice", {{"id", "1"}}), "/");
  EXPECT_EQ(fileID(), file) << "refusals past the budget make no save";
  EXPECT_EQ(audit().size(), 101u);

  EXPECT_EQ(post("/reasons/add", "bob", {{"id", "9"}, {"text", "why"}}), "/");
  EXPECT_EQ(newestEntry(), entryText("bob", kActionReasonAddFailed, "Report 9"));
  EXPECT_EQ(report("alice", "erika"), "/");
  EXPECT_EQ(newestEntry(), entryText("alice", kActionReport, "ID 2 · erika"));
}
