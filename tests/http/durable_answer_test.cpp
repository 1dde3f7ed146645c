// Writers at once against the real binary: every answer comes only after a save that holds its
// change and its audit entry, so the data file, read the moment the answer arrives, has both.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

bool hasAudit(const DB& d, std::string_view actor, std::string_view action,
              std::string_view details) {
  return std::ranges::any_of(d.Audit, [&](const AuditEntry& e) {
    return e.Actor == actor && e.Action == action && e.Details.find(details) != std::string::npos;
  });
}

TEST(DurableAnswer, TheFileHoldsEveryChangeWhenItsAnswerArrives) {
  constexpr int kWriters = 8;
  constexpr int kRounds = 12;
  ServerProcess server({.Env = {{"ADMIN_USER", "root"}, {"ADMIN_PASS", "durable-pw"}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  std::string admin;
  {
    HTTPClient client(server.port());
    admin = loginCookie(client, "root", "durable-pw");
  }
  ASSERT_FALSE(admin.empty());

  std::mutex failuresMu;
  std::vector<std::string> failures;
  const auto fail = [&](std::string what) {
    std::lock_guard lock(failuresMu);
    failures.push_back(std::move(what));
  };
  std::latch start(kWriters);
  std::vector<std::jthread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      HTTPClient client(server.port());
      start.arrive_and_wait();
      for (int k = 0; k < kRounds; ++k) {
        const std::string tag = "w" + std::to_string(w) + "k" + std::to_string(k);
        // A report (a change and its audit entry), then a failed login (an audit entry alone).
        const ClientResponse reported =
            client.postForm("/report", "name=" + tag, {{"Cookie", admin}});
        Result<DB> stored = storedDB(server);
        if (reported.header("Location") != "/" || !stored.ok()) {
          fail(tag + ": report not answered or file unreadable");
          continue;
        }
        const DB& d = stored.value();
        if (std::ranges::find(d.Reports, tag, &Report::Name) == d.Reports.end())
          fail(tag + ": report missing");
        if (!hasAudit(d, "root", "report", "· " + tag)) fail(tag + ": its audit entry missing");

        const std::string ghost = "ghost-" + tag;
        // From an address of its own, so that the login throttle never holds it back.
        client.postForm("/login", "username=" + ghost + "&password=x", {{"X-Forwarded-For", tag}});
        stored = storedDB(server);
        if (!stored.ok() || !hasAudit(stored.value(), ghost, "login", "Fehlgeschlagen"))
          fail(tag + ": failed login missing");
      }
    });
  }
  writers.clear();  // joins
  EXPECT_EQ(failures, std::vector<std::string>{});
  const Result<DB> stored = storedDB(server);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored.value().Reports.size(), std::size_t{kWriters} * kRounds);
}

}  // namespace
