// The login door through the real binary: holds after ten failures that even the right password
// does not pass but a known client does, logins at once from one address that wait for the checks
// ahead instead of being refused, the same holds for old passwords tried at /me, and floods of
// failed logins and of logouts that keep to their audit budgets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "store/data_file_writer.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

constexpr std::string_view kPassword = "door-pw-1";
constexpr std::string_view kRefused =
    "/login?msg=Zu%20viele%20Anmeldeversuche%20%E2%80%93%20bitte%20sp%C3%A4ter%20erneut";

struct Login {
  std::string Name;
  std::string Password;
  std::string Address;  // sent as X-Forwarded-For
};

ClientResponse post(HTTPClient& client, const Login& login, const std::string& cookie = "") {
  std::vector<Header> headers = {{"X-Forwarded-For", login.Address}};
  if (!cookie.empty()) headers.push_back({"Cookie", cookie});
  return client.postForm(
      "/login", "username=" + formEncoded(login.Name) + "&password=" + formEncoded(login.Password),
      headers);
}

// The logins (each of threads) at once, each thread on its own connection, its logins in turn:
// failed logins wait for a paced save, which those at once share.
void postTogether(const ServerProcess& server, int threads,
                  const std::function<std::vector<Login>(int)>& loginsOf) {
  std::vector<std::jthread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&server, &loginsOf, t] {
      HTTPClient client(server.port());
      for (const Login& login : loginsOf(t)) post(client, login);
    });
  }
}

// "name=value" of each cookie the response sets, joined as a Cookie header sends them.
std::string cookiesOf(const ClientResponse& res) {
  std::string all;
  for (const std::string& set : res.headers("Set-Cookie")) {
    all += (all.empty() ? "" : "; ") + set.substr(0, set.find(';'));
  }
  return all;
}

std::size_t entries(const DB& db, std::string_view actorPrefix, std::string_view details) {
  return std::size_t(std::ranges::count_if(db.Audit, [&](const AuditEntry& e) {
    return e.Action == "login" && e.Actor.starts_with(actorPrefix) &&
           e.Details.starts_with(details);
  }));
}

}  // namespace

TEST(LoginDoor, TenFailuresHoldEvenTheRightPasswordButNotAKnownClient) {
  const struct {
    const char* What;
    std::function<Login(int)> Failure;  // the i-th of ten
    std::string HeldAddress;            // where the right password is refused after them
    std::string FreeAddress;            // where it still passes, or "" when none does
  } cases[] = {
      {"one address, ten unknown names",
       [](int i) {
         return Login{"ghost" + std::to_string(i), "x", "203.0.113.1"};
       },
       "203.0.113.1", "203.0.113.2"},
      {"one account, ten addresses",
       [](int i) {
         return Login{"anna", "x", "198.51.100." + std::to_string(i)};
       },
       "198.51.100.99", ""},
  };
  for (const auto& c : cases) {
    ServerProcess server({.Env = {{"ADMIN_USER", "anna"}, {"ADMIN_PASS", std::string(kPassword)}}});
    ASSERT_TRUE(server.start()) << server.stderrText();
    HTTPClient herDevice(server.port());
    const Login right{"anna", std::string(kPassword), "192.0.2.50"};
    const ClientResponse first = post(herDevice, right);
    ASSERT_EQ(first.headers("Set-Cookie").size(), 2u) << c.What << ": session and device";
    const std::string device = cookiesOf(first).substr(cookiesOf(first).find("; ") + 2);
    ASSERT_EQ(device.rfind("session_device=", 0), 0u) << device;

    postTogether(server, 10, [&](int i) { return std::vector<Login>{c.Failure(i)}; });
    HTTPClient stranger(server.port());
    ClientResponse res = post(stranger, {"anna", std::string(kPassword), c.HeldAddress});
    EXPECT_EQ(res.header("Location"), kRefused) << c.What;
    EXPECT_FALSE(res.hasHeader("Set-Cookie")) << c.What;
    res = post(stranger, {"anna", std::string(kPassword), c.HeldAddress});
    EXPECT_EQ(res.header("Location"), kRefused) << c.What << ": and the next one";
    if (!c.FreeAddress.empty()) {
      res = post(stranger, {"anna", std::string(kPassword), c.FreeAddress});
      EXPECT_EQ(res.header("Location"), "/") << c.What << ": from another address";
    }
    // Her own device, even from the held address.
    res = post(herDevice, {"anna", std::string(kPassword), c.HeldAddress}, device);
    EXPECT_EQ(res.header("Location"), "/") << c.What << ": her known client";

    const ClientResponse page = stranger.get(kRefused);
    EXPECT_NE(page.Body.find("Zu viele Anmeldeversuche – bitte später erneut"), std::string::npos)
        << c.What;
    const Result<DB> db = storedDB(server);
    ASSERT_TRUE(db.ok()) << db.error().text();
    EXPECT_EQ(entries(db.value(), "", "Fehlgeschlagen"), 10u) << c.What;
    // Each refusal has an entry of its own, within the budget of failed logins.
    EXPECT_EQ(entries(db.value(), "anna", "Gesperrt"), 2u) << c.What;
    EXPECT_EQ(entries(db.value(), "", "Gesperrt"), 2u) << c.What;
  }
}

// An office behind one address: 64 connections log in at once and again. Right passwords are
// never refused; wrong ones are checked ten times, and the rest meet the hold unchecked.
TEST(LoginDoor, SixtyFourAtOnceFromOneAddressWaitInsteadOfBeingRefused) {
  constexpr int kConnections = 64;
  const struct {
    const char* What;
    std::string Password;
    int Rounds;
    int Checked;  // answers "Ungültige Anmeldedaten"
    int Refused;
    int LoggedIn;
  } cases[] = {
      {"right passwords", std::string(kPassword), 16, 0, 0, 16 * kConnections},
      {"wrong passwords", "falsch", 1, 10, kConnections - 10, 0},
  };
  for (const auto& c : cases) {
    ServerProcess server({.Env = {{"ADMIN_USER", "anna"}, {"ADMIN_PASS", std::string(kPassword)}}});
    ASSERT_TRUE(server.start()) << server.stderrText();
    std::atomic<int> checked{0};
    std::atomic<int> refused{0};
    std::atomic<int> loggedIn{0};
    std::latch start(kConnections);
    {
      std::vector<std::jthread> office;
      for (int t = 0; t < kConnections; ++t) {
        office.emplace_back([&] {
          HTTPClient client(server.port());
          start.arrive_and_wait();
          for (int k = 0; k < c.Rounds; ++k) {
            const std::string location =
                post(client, {"anna", c.Password, "203.0.113.10"}).header("Location");
            if (location == "/") ++loggedIn;
            if (location == kRefused) ++refused;
            if (location.starts_with("/login?msg=Ung")) ++checked;
          }
        });
      }
    }
    EXPECT_EQ(loggedIn.load(), c.LoggedIn) << c.What;
    EXPECT_EQ(checked.load(), c.Checked) << c.What;
    EXPECT_EQ(refused.load(), c.Refused) << c.What;
  }
}

TEST(LoginDoor, AFloodKeepsToTheAuditBudgetAndLeavesTheTeamsEntries) {
  ServerProcess server({.Env = {{"ADMIN_USER", "anna"}, {"ADMIN_PASS", std::string(kPassword)}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  server.kill();
  // A log nearly full, with the team's entries where a flood would push them out: one 880th from
  // the front, within the 1000 the audit page shows, and the oldest.
  Result<DB> stored = storedDB(server);
  ASSERT_TRUE(stored.ok()) << stored.error().text();
  DB before = stored.value();
  before.Audit.clear();
  for (int i = 0; i < 4880; ++i) {
    AuditEntry e{1700000000 - i, "old" + std::to_string(i), "login", "Fehlgeschlagen", "10.1.1.1"};
    if (i == 880) e = {1700000000 - i, "anna", "report", "ID 7 · merkmal-report", "192.0.2.50"};
    if (i == 4879) e = {1700000000 - i, "anna", "delete", "ID 3 · merkmal-delete", "192.0.2.50"};
    before.Audit.pushBack(std::move(e));
  }
  std::ofstream(server.dataFile(), std::ios::trunc) << serializeDB(before);
  ASSERT_TRUE(server.start()) << server.stderrText();

  // 150 failed logins under unknown names, each from an address of its own.
  postTogether(server, 10, [](int t) {
    std::vector<Login> logins;
    for (int k = 0; k < 15; ++k) {
      const std::string n = std::to_string(t * 15 + k);
      logins.push_back({"ghost" + n, "x", "10.2.0." + n});
    }
    return logins;
  });

  const Result<DB> after = storedDB(server);
  ASSERT_TRUE(after.ok()) << after.error().text();
  const DB& d = after.value();
  EXPECT_EQ(entries(d, "ghost", "Fehlgeschlagen"), 100u);
  EXPECT_EQ(entries(d, "", "Nicht einzeln protokolliert: 1 "), 1u);
  EXPECT_EQ(d.Audit.size(), 4880u + 101u);
  for (const char* mark : {"merkmal-report", "merkmal-delete"}) {
    EXPECT_TRUE(std::ranges::any_of(d.Audit, [&](const AuditEntry& e) {
      return e.Details.find(mark) != std::string::npos;
    })) << mark;
  }
  HTTPClient member(server.port());
  const ClientResponse login = post(member, {"anna", std::string(kPassword), "192.0.2.50"});
  ASSERT_EQ(login.header("Location"), "/");
  const ClientResponse page = member.get("/audit", {{"Cookie", cookiesOf(login)}});
  EXPECT_NE(page.Body.find("merkmal-report"), std::string::npos);
}

// Anyone can log out without a session, as often as they like: those entries keep to a budget
// of their own, apart from the failed logins' and the members', and each answer still clears the
// cookie.
TEST(LoginDoor, ALogoutFloodKeepsToItsOwnBudgetAndLeavesTheTeamsEntries) {
  ServerProcess server({.Env = {{"ADMIN_USER", "anna"}, {"ADMIN_PASS", std::string(kPassword)}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient member(server.port());
  const std::string cookie = loginCookie(member, "anna", kPassword);
  ASSERT_FALSE(cookie.empty());
  ASSERT_EQ(member.postForm("/report", "name=merkmal-report", {{"Cookie", cookie}}).Status, 302u);
  const Result<DB> before = storedDB(server);
  ASSERT_TRUE(before.ok()) << before.error().text();

  {
    // At once, so that they share the paced saves; an address each.
    std::vector<std::jthread> flood;
    for (int t = 0; t < 32; ++t) {
      flood.emplace_back([&server, t] {
        HTTPClient client(server.port());
        for (int k = 0; k < 10; ++k) {
          const std::string address = "10.3." + std::to_string(t) + "." + std::to_string(k);
          const ClientResponse res =
              client.request("POST", "/logout", {{"X-Forwarded-For", address}});
          EXPECT_EQ(res.header("Location"), "/login?msg=Abgemeldet") << address;
          EXPECT_EQ(res.header("Set-Cookie").rfind("session=;", 0), 0u) << address;
        }
      });
    }
  }
  // A failed login and the member's own logout are each still recorded.
  HTTPClient other(server.port());
  post(other, {"ghost", "x", "10.4.0.1"});
  ASSERT_EQ(member.request("POST", "/logout", {{"Cookie", cookie}}).Status, 302u);

  const Result<DB> after = storedDB(server);
  ASSERT_TRUE(after.ok()) << after.error().text();
  const auto count = [&after](std::string_view actor, std::string_view action,
                              std::string_view details) {
    return std::ranges::count_if(after.value().Audit, [&](const AuditEntry& e) {
      return e.Actor == actor && e.Action == action && e.Details == details;
    });
  };
  EXPECT_EQ(count("", "logout", ""), 100);
  EXPECT_EQ(count("", "logout", "Nicht einzeln protokolliert: 1 Abmeldung ohne Sitzung"), 1);
  EXPECT_EQ(count("ghost", "login", "Fehlgeschlagen"), 1);
  EXPECT_EQ(count("anna", "logout", ""), 1);
  EXPECT_EQ(after.value().Audit.size(), before.value().Audit.size() + 103);
  EXPECT_EQ(count("anna", "report", "ID 1 · merkmal-report"), 1);
}

// A session is no licence to guess its password: wrong old passwords at /me count as failed
// logins do, and after ten even the right one is refused unchecked, while the session goes on.
TEST(LoginDoor, MeChecksNoMoreOldPasswordsThanALogin) {
  ServerProcess server({.Env = {{"ADMIN_USER", "anna"}, {"ADMIN_PASS", std::string(kPassword)}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient member(server.port());
  const std::string cookie = loginCookie(member, "anna", kPassword);
  ASSERT_FALSE(cookie.empty());
  const auto change = [&cookie](HTTPClient& client, std::string_view old, std::string address) {
    return client.postForm("/me", "old=" + formEncoded(old) + "&new=neu-pw-2",
                           {{"Cookie", cookie}, {"X-Forwarded-For", std::move(address)}});
  };
  const auto hashOf = [&server] {
    const Result<DB> db = storedDB(server);
    return db.ok() ? db.value().Users.front().PasswordHash : db.error().text();
  };
  const std::string hash = hashOf();
  {
    std::vector<std::jthread> guesses;  // at once, from an address each
    for (int i = 0; i < 10; ++i) {
      guesses.emplace_back([&server, &change, i] {
        HTTPClient client(server.port());
        const ClientResponse res = change(client, "falsch", "198.51.100." + std::to_string(i));
        EXPECT_NE(res.Body.find("Altes Passwort falsch"), std::string::npos) << i;
      });
    }
  }
  const ClientResponse refused = change(member, kPassword, "198.51.100.99");
  EXPECT_EQ(refused.Status, 200u);
  EXPECT_NE(refused.Body.find("Zu viele Anmeldeversuche – bitte später erneut"), std::string::npos);
  EXPECT_EQ(hashOf(), hash) << "the right old password was not checked";
  EXPECT_EQ(member.get("/", {{"Cookie", cookie}}).Status, 200u) << "the session stays valid";
  // The account is held for logins of unknown clients as well.
  HTTPClient stranger(server.port());
  EXPECT_EQ(post(stranger, {"anna", std::string(kPassword), "192.0.2.77"}).header("Location"),
            kRefused);

  const Result<DB> db = storedDB(server);
  ASSERT_TRUE(db.ok()) << db.error().text();
  const auto count = [&db](std::string_view details) {
    return std::ranges::count_if(db.value().Audit, [&](const AuditEntry& e) {
      return e.Actor == "anna" && e.Action == "pw_change_failed" && e.Details == details;
    });
  };
  EXPECT_EQ(count("falsches altes Passwort"), 10);
  EXPECT_EQ(count("Gesperrt"), 1);
}
