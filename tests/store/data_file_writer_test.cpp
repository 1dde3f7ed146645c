#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "store/data_file.h"
#include "support/records.h"

using namespace std::string_view_literals;

namespace {

using Rng = std::mt19937;

std::size_t pick(Rng& rng, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

// Few pieces and few times, so that equal records turn up often: the writer must not be fooled
// by an element that only looks like the one it expects.
std::string randomText(Rng& rng) {
  static constexpr std::string_view kPieces[] = {
      "a", "anna", "ä€😀", "\"", "\\", "<b>&", "\n\t", "\x01", "\u2028", "\xff", "\xe2\x82", ""sv,
  };
  std::string text;
  for (std::size_t n = pick(rng, 3); n > 0; --n) text += kPieces[pick(rng, std::size(kPieces))];
  return text;
}

std::int64_t randomTime(Rng& rng) { return 1700000000 + static_cast<std::int64_t>(pick(rng, 3)); }

AuditEntry randomAudit(Rng& rng) {
  return {randomTime(rng), randomText(rng), randomText(rng), randomText(rng), randomText(rng)};
}

template <class T>
void eraseAt(std::vector<T>& items, Rng& rng) {
  if (!items.empty())
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(pick(rng, items.size())));
}

// Small, so that the cap drops entries all the time.
constexpr std::size_t kTestAuditCap = 12;

void appendAudit(DB& d, AuditEntry entry) {
  d.Audit.pushFront(std::move(entry));
  if (d.Audit.Items.size() > kTestAuditCap) d.Audit.Items.resize(kTestAuditCap);
}

void appendAudit(DB& d, Rng& rng, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) appendAudit(d, randomAudit(rng));
}

Report* randomReport(DB& d, Rng& rng) {
  return d.Reports.Items.empty() ? nullptr : &d.Reports.Items[pick(rng, d.Reports.Items.size())];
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
         appendAudit(d, d.Audit.Items.empty() ? randomAudit(rng) : d.Audit.Items.front());
       }},
      {"more new audit entries than are looked for",
       [](DB& d, Rng& rng) { appendAudit(d, rng, 10); }},
      {"new report",
       [](DB& d, Rng& rng) {
         Report r = makeReport(d.NextID++, randomText(rng), kStatusReported);
         r.CreatedAt = randomTime(rng);
         d.Reports.pushFront(std::move(r));
       }},
      {"confirm",
       [](DB& d, Rng& rng) {
         if (Report* r = randomReport(d, rng)) {
           r->Status = kStatusConfirmed;
           r->ConfirmedBy = randomText(rng);
           r->ConfirmedAt = randomTime(rng);
         }
       }},
      {"delete report", [](DB& d, Rng& rng) { eraseAt(d.Reports.Items, rng); }},
      {"add reason",
       [](DB& d, Rng& rng) {
         if (Report* r = randomReport(d, rng)) {
           r->Reasons.pushBack({d.NextRID++, randomText(rng), randomText(rng), randomTime(rng)});
         }
       }},
      {"remove reason",
       [](DB& d, Rng& rng) {
         if (Report* r = randomReport(d, rng)) eraseAt(r->Reasons.Items, rng);
       }},
      {"user created",
       [](DB& d, Rng& rng) {
         d.Users.pushBack({randomText(rng), randomText(rng), pick(rng, 2) == 1, randomTime(rng)});
       }},
      {"user deleted", [](DB& d, Rng& rng) { eraseAt(d.Users.Items, rng); }},
      {"reports present and empty", [](DB& d, Rng&) { d.Reports.Items.clear(); }},
      {"audit present and empty",
       [](DB& d, Rng&) {
         d.Audit.Items.clear();
         d.Audit.Present = true;
       }},
      {"users absent", [](DB& d, Rng&) { d.Users = {}; }},
      // Not made by the store, but a file may be read that way: its entries go unwritten.
      {"audit absent with entries", [](DB& d, Rng&) { d.Audit.Present = false; }},
      {"counters", [](DB& d, Rng& rng) { d.NextID += static_cast<std::int64_t>(pick(rng, 3)); }},
  };
  return all;
}

TEST(DataFileWriter, WritesTheBytesOfSerializeDBAfterEveryChange) {
  Rng rng(20240611);
  DB d;
  DataFileWriter writer;
  constexpr int kSteps = 3000;
  for (int step = 0; step < kSteps; ++step) {
    const Change& change = changes()[pick(rng, changes().size())];
    change.apply(d, rng);
    ASSERT_EQ(writer.serialize(d), serializeDB(d)) << "step " << step << ": " << change.name;
  }
}

// The changes a size check or a guess by position would miss.
TEST(DataFileWriter, SeesChangesInPlace) {
  struct Case {
    const char* name;
    std::function<void(DB&)> change;
  };
  const Case cases[] = {
      {"same-size text", [](DB& d) { d.Audit.Items[1].Details = "zzzz"; }},
      {"same-size number", [](DB& d) { d.Audit.Items[2].Time += 1; }},
      {"same-size reason text", [](DB& d) { d.Reports.Items[0].Reasons.Items[0].Text = "b"; }},
      {"first and last swapped",
       [](DB& d) { std::swap(d.Audit.Items.front(), d.Audit.Items.back()); }},
      {"new entry equal to the first", [](DB& d) { d.Audit.pushFront(d.Audit.Items.front()); }},
      {"removed and an equal one added at the end",
       [](DB& d) {
         d.Audit.Items.erase(d.Audit.Items.begin());
         d.Audit.pushBack(d.Audit.Items.back());
       }},
      {"reasons present and empty", [](DB& d) { d.Reports.Items[0].Reasons.Items.clear(); }},
      {"reasons absent", [](DB& d) { d.Reports.Items[0].Reasons = {}; }},
  };
  for (const Case& c : cases) {
    DB d;
    for (int i = 0; i < 4; ++i) d.Audit.pushBack({1700000000 + i, "anna", "login", "aaaa", "ip"});
    d.Reports.pushBack(makeReport(1, "x", kStatusReported));
    d.Reports.Items[0].Reasons.pushBack({1, "a", "anna", 1700000000});
    DataFileWriter writer;
    (void)writer.serialize(d);
    c.change(d);
    EXPECT_EQ(writer.serialize(d), serializeDB(d)) << c.name;
  }
}

}  // namespace
