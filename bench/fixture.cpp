#include "fixture.h"

#include "auth/password.h"
#include "store/audit.h"

namespace {

constexpr std::int64_t kStart = 1780000000;
constexpr int kReports = 1000;

}  // namespace

std::string fixtureUserName(int i) { return i == 0 ? "admin" : "user" + std::to_string(i); }
std::string fixturePassword(int i) { return "pass-" + std::to_string(i) + "-Geheim"; }

DB makeFixture() {
  DB data;
  for (int i = 0; i < kFixtureUsers; ++i) {
    data.Users.pushBack({fixtureUserName(i),
                         hashPassword(fixturePassword(i), "fixture-salt-" + std::to_string(i)),
                         i < 2, kStart + i});
  }
  std::int64_t rid = 1;
  // Newest first, as the store keeps them.
  for (int n = kReports; n >= 1; --n) {
    Report r;
    r.ID = n;
    // One in ten is a search hit, all of them confirmed, so the public search finds them too.
    r.Name = "gemeldet." + std::to_string(n) + (n % 10 == 1 ? ".treffer" : ".name");
    r.ReportedBy = fixtureUserName(n % kFixtureUsers);
    r.CreatedAt = kStart + std::int64_t{n} * 60;
    if (n % 5 != 0) {
      r.Status = std::string(kStatusConfirmed);
      r.ConfirmedBy = fixtureUserName((n + 1) % kFixtureUsers);
      r.ConfirmedAt = r.CreatedAt + 3600;
    } else {
      r.Status = std::string(kStatusReported);
    }
    for (int k = 0; k < 2; ++k) {
      r.Reasons.pushBack({rid++, "Grund " + std::to_string(k + 1) + " für <" + r.Name + ">",
                          fixtureUserName((n + k) % kFixtureUsers), r.CreatedAt + k});
    }
    data.Reports.pushBack(std::move(r));
  }
  for (std::size_t i = 0; i < kAuditCap; ++i) {
    const auto t = static_cast<std::int64_t>(kAuditCap - i);
    data.Audit.pushBack({kStart + 100000 + t, fixtureUserName(static_cast<int>(i % kFixtureUsers)),
                         std::string(kActionConfirm),
                         "ID " + std::to_string(t % kReports + 1) + " · gemeldet.name",
                         "192.0.2." + std::to_string(i % 250)});
  }
  data.NextID = kReports + 1;
  data.NextRID = rid;
  return data;
}
