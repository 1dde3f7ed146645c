// A second server process started beside a running one: on the same data file it refuses to
// start; with another data file in the same directory it leaves the running one's saves alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

constexpr const char* kPassword = "second-process-pw";

TEST(SecondProcess, OnTheSameDataFileRefusesToStart) {
  ServerProcess first({.Env = {{"ADMIN_PASS", kPassword}}});
  ASSERT_TRUE(first.start()) << first.stderrText();
  const std::string before = first.dataFileText();

  ServerProcess second(
      {.Env = {{"ADMIN_PASS", kPassword}, {"DATA_FILE", first.dataFile().string()}}});
  if (second.start()) {
    second.kill();
    FAIL() << "the second server serves the same data file";
  }
  EXPECT_EQ(second.waitForExit(), 1);
  const std::vector<std::string> lines = second.stderrLines();
  ASSERT_EQ(lines.size(), 1u) << second.stderrText();
  EXPECT_NE(lines.back().find(first.dataFile().string()), std::string::npos) << lines.back();

  EXPECT_EQ(first.dataFileText(), before);
  HTTPClient client(first.port());
  EXPECT_FALSE(loginCookie(client, "admin", kPassword).empty());
}

// The second process ends at once (the port is taken), but not before its start-up clean-up
// has looked at the directory, while the first one saves a new account after another.
TEST(SecondProcess, InTheSameDirectoryLeavesTheRunningServersSavesAlone) {
  ServerProcess running({.Env = {{"ADMIN_PASS", kPassword}}});
  ASSERT_TRUE(running.start()) << running.stderrText();
  HTTPClient client(running.port());
  const std::string admin = loginCookie(client, "admin", kPassword);
  ASSERT_FALSE(admin.empty());

  std::atomic<bool> done = false;
  std::vector<std::optional<int>> exits;
  std::thread starter([&] {
    ServerProcess beside({.Env = {{"ADMIN_PASS", kPassword},
                                  {"DATA_FILE", (running.dir() / "other.json").string()},
                                  {"ADDR", "127.0.0.1:" + std::to_string(running.port())}},
                          .Port = running.port()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 60 && !done && std::chrono::steady_clock::now() < deadline; ++i) {
      beside.start();  // fails: the port is taken
      exits.push_back(beside.waitForExit());
    }
    done = true;
  });

  int created = 0;
  std::vector<unsigned> failures;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < 2000 && !done && std::chrono::steady_clock::now() < deadline; ++i) {
    const ClientResponse res = client.postForm(
        "/users/create", "username=u" + std::to_string(i) + "&password=pw", {{"Cookie", admin}});
    if (res.Status == 302) {
      ++created;
    } else {
      failures.push_back(res.Status);
    }
  }
  done = true;
  starter.join();

  EXPECT_TRUE(failures.empty()) << failures.size() << " requests failed";
  for (const std::optional<int>& exit : exits) EXPECT_EQ(exit, 1);
  Result<DB> stored = storedDB(running);
  ASSERT_TRUE(stored.ok()) << stored.error().text();
  EXPECT_EQ(auditCount(stored.value(), "user_create"), static_cast<std::size_t>(created));
  for (const AuditEntry& entry : stored.value().Audit) {
    EXPECT_NE(entry.Action, "user_create_failed") << entry.Details;
  }
}

}  // namespace
