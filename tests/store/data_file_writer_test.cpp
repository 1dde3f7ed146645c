/*
 * Checks that one DataFileWriter, kept while its DB keeps changing, still gives pieces that join
 * to exactly the bytes serializeDB makes from the same DB. The first test draws thousands of
 * changes from a table and compares after each, once with short lists and once with long ones. The
 * second makes one chosen change per case to a small fixed DB that the writer has already
 * serialized. In both, the writer must have seen the earlier state, since what it carries over is
 * what could go stale.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/data_file_writer.h"
#include "support/records.h"

using namespace std::string_view_literals;

namespace {

using Rng = std::mt19937;

// Gives an index from 0 to n - 1. n must be at least 1: for 0 the unsigned subtraction wraps round
// to the largest size_t, so callers with a list check that it is not empty first.
std::size_t pick(Rng& rng, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

// Few pieces and few times, so that equal records turn up often: the writer must not be fooled
// by an element that only looks like the one it expects.
std::string randomText(Rng& rng) {
  // Covers what JSON text has to escape, and bytes that are not valid UTF-8: \xe2\x82 is the start
  // of a three-byte character whose last byte never comes.
  static constexpr std::string_view kPieces[] = {
      "a", "anna", "ä€😀", "\"", "\\", "<b>&", "\n\t", "\x01", "\u2028", "\xff", "\xe2\x82", ""sv,
  };
  std::string text;
  // Zero, one or two pieces, so the text may also be empty.
  for (std::size_t n = pick(rng, 3); n > 0; --n) text += kPieces[pick(rng, std::size(kPieces))];
  return text;
}

std::int64_t randomTime(Rng& rng) { return 1700000000 + static_cast<std::int64_t>(pick(rng, 3)); }

AuditEntry randomAudit(Rng& rng) {
  // Braced initialisers run from left to right, so the draws come in a fixed order and a seed
  // repeats the same entry.
  return {randomTime(rng), randomText(rng), randomText(rng), randomText(rng), randomText(rng)};
}

template <class T>
void eraseAt(List<T>& items, Rng& rng) {
  if (!items.empty()) items.erase(pick(rng, items.size()));
}

// Small, so that the cap drops entries all the time; or large, for lists of many chunks.
std::size_t testAuditCap = 12;

void appendAudit(DB& d, AuditEntry entry) {
  // The newest entry is at the front, so truncating drops the oldest: with a cap of 12, a full
  // list grows to 13 and loses its last.
  d.Audit.pushFront(std::move(entry));
  d.Audit.truncate(testAuditCap);
}

void appendAudit(DB& d, Rng& rng, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) appendAudit(d, randomAudit(rng));
}

// Applies change to a random report, when there is one.
void changeRandomReport(DB& d, Rng& rng, const std::function<void(Report&)>& change) {
  if (!d.Reports.empty()) d.Reports.update(pick(rng, d.Reports.size()), change);
}

void addReport(DB& d, Rng& rng) {
  // The counter moves on with each report, so new reports differ in ID even when name and time are
  // equal.
  Report r = makeReport(d.NextID++, randomText(rng), kStatusReported);
  r.CreatedAt = randomTime(rng);
  d.Reports.pushFront(std::move(r));
}

struct Change {
  const char* name;
  std::function<void(DB&, Rng&)> apply;
};

const std::vector<Change>& changes() {
  static const std::vector<Change> all = {
      {"one audit entry", [](DB& d, Rng& rng) { appendAudit(d, rng, 1); }},
      {"two audit entries", [](DB& d, Rng& rng) { appendAudit(d, rng, 2); }},
      {"audit entry equal to the newest",
       [](DB& d, Rng& rng) {
         // appendAudit takes its entry by value, so the front one is copied before the list it
         // comes from changes.
         appendAudit(d, d.Audit.empty() ? randomAudit(rng) : d.Audit.front());
       }},
      {"ten audit entries", [](DB& d, Rng& rng) { appendAudit(d, rng, 10); }},
      {"new report", [](DB& d, Rng& rng) { addReport(d, rng); }},
      {"confirm",
       [](DB& d, Rng& rng) {
         changeRandomReport(d, rng, [&](Report& r) {
           r.Status = kStatusConfirmed;
           r.ConfirmedBy = randomText(rng);
           r.ConfirmedAt = randomTime(rng);
         });
       }},
      {"delete report", [](DB& d, Rng& rng) { eraseAt(d.Reports, rng); }},
      {"add reason",
       [](DB& d, Rng& rng) {
         changeRandomReport(d, rng, [&](Report& r) {
           r.Reasons.pushBack({d.NextRID++, randomText(rng), randomText(rng), randomTime(rng)});
         });
       }},
      {"remove reason",
       [](DB& d, Rng& rng) {
         changeRandomReport(d, rng, [&](Report& r) { eraseAt(r.Reasons, rng); });
       }},
      {"user created",
       [](DB& d, Rng& rng) {
         d.Users.pushBack({randomText(rng), randomText(rng), pick(rng, 2) == 1, randomTime(rng)});
       }},
      {"user deleted", [](DB& d, Rng& rng) { eraseAt(d.Users, rng); }},
      {"reports present and empty", [](DB& d, Rng&) { d.Reports.clear(); }},
      {"audit present and empty",
       [](DB& d, Rng&) {
         d.Audit.clear();
         // Makes the list count as present even if nothing was ever added to it, unlike a fresh
         // list.
         d.Audit.markPresent();
       }},
      {"users absent", [](DB& d, Rng&) { d.Users = {}; }},
      {"counters", [](DB& d, Rng& rng) { d.NextID += static_cast<std::int64_t>(pick(rng, 3)); }},
  };
  return all;
}

std::string joined(std::span<const std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text += piece;
  return text;
}

// Once with short lists, once with lists of several chunks, most of which a change leaves alone.
TEST(DataFileWriter, WritesTheBytesOfSerializeDBAfterEveryChange) {
  struct Run {
    std::size_t auditCap;
    std::size_t reportsFirst;
  };
  for (const Run run : {Run{12, 0}, Run{500, 300}}) {
    // Must be set before the lists are filled, because appendAudit reads it on each call.
    testAuditCap = run.auditCap;
    // A fixed seed, started afresh for each run, so a failing step can be repeated.
    Rng rng(20240611);
    DB d;
    for (std::size_t i = 0; i < run.reportsFirst; ++i) addReport(d, rng);
    // Fills the log to its cap, so the next entry added already pushes one out.
    appendAudit(d, rng, run.auditCap);
    // Lives through all the steps; a new writer at each step would have no earlier state to reuse
    // wrongly.
    DataFileWriter writer;
    constexpr int kSteps = 3000;
    for (int step = 0; step < kSteps; ++step) {
      const Change& change = changes()[pick(rng, changes().size())];
      change.apply(d, rng);
      ASSERT_EQ(joined(writer.serialize(d)), serializeDB(d))
          << "audit cap " << run.auditCap << ", step " << step << ": " << change.name;
    }
  }
  testAuditCap = 12;
}

// The changes a size check or a guess by position would miss.
TEST(DataFileWriter, SeesChangesInPlace) {
  struct Case {
    const char* name;
    std::function<void(DB&)> change;
  };
  const Case cases[] = {
      {"same-size text",
       [](DB& d) { d.Audit.update(1, [](AuditEntry& e) { e.Details = "zzzz"; }); }},
      {"same-size number", [](DB& d) { d.Audit.update(2, [](AuditEntry& e) { e.Time += 1; }); }},
      {"same-size reason text",
       [](DB& d) {
         d.Reports.update(
             0, [](Report& r) { r.Reasons.update(0, [](Reason& reason) { reason.Text = "b"; }); });
       }},
      {"first and last swapped",
       [](DB& d) {
         // Both are copied before either update, or the second update would write back the entry
         // the first had just put there.
         const AuditEntry first = d.Audit.front();
         const AuditEntry last = d.Audit.back();
         d.Audit.update(0, [&](AuditEntry& e) { e = last; });
         d.Audit.update(d.Audit.size() - 1, [&](AuditEntry& e) { e = first; });
       }},
      {"new entry equal to the first", [](DB& d) { d.Audit.pushFront(d.Audit.front()); }},
      {"removed and an equal one added at the end",
       [](DB& d) {
         // Four entries stay four, but each of the first three places now holds its old neighbour:
         // times ending 0, 1, 2, 3 become 1, 2, 3, 3.
         d.Audit.erase(0);
         d.Audit.pushBack(d.Audit.back());
       }},
      {"more new entries in front than are looked for",
       [](DB& d) {
         for (int i = 0; i < 200; ++i) d.Audit.pushFront({1800000000 + i, "b", "login", "x", "ip"});
       }},
      {"reasons present and empty",
       [](DB& d) { d.Reports.update(0, [](Report& r) { r.Reasons.clear(); }); }},
      {"reasons absent", [](DB& d) { d.Reports.update(0, [](Report& r) { r.Reasons = {}; }); }},
  };
  for (const Case& c : cases) {
    DB d;
    // The entries differ only in their time, so a mix-up between neighbours shows in a single
    // digit.
    for (int i = 0; i < 4; ++i) d.Audit.pushBack({1700000000 + i, "anna", "login", "aaaa", "ip"});
    d.Reports.pushBack(makeReport(1, "x", kStatusReported));
    d.Reports.update(0, [](Report& r) { r.Reasons.pushBack({1, "a", "anna", 1700000000}); });
    DataFileWriter writer;
    (void)writer.serialize(d);
    c.change(d);
    EXPECT_EQ(joined(writer.serialize(d)), serializeDB(d)) << c.name;
  }
}

}  // namespace
