// Crash consistency of the real binary: while several clients write, the server is killed with
// SIGKILL at random moments and started again on the same file. After every kill the file reads,
// the server starts on it, and every change whose response had arrived is in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

constexpr std::size_t kWorkers = 4;
constexpr int kKills = 24;
constexpr const char* kPassword = "crash-test-pw";

std::string workerName(std::size_t worker) { return "w" + std::to_string(worker); }

enum class Op { Report, Reason, Confirm, Login };

// A write whose 302 arrived. Tag is the X-Forwarded-For it carried, so its audit entry can be
// told from every other.
struct Acked {
  Op Kind;
  std::size_t Worker;
  std::string Tag;
  std::int64_t ReportID = 0;  // Reason, Confirm
};

// What a worker may act on in a round, taken from the file as the last crash left it.
struct Plan {
  std::vector<std::int64_t> ToConfirm;               // the neighbour's unconfirmed reports
  std::map<std::int64_t, std::size_t> ReasonCounts;  // own reports and their reasons
};

std::vector<Plan> plansFrom(const DB& d) {
  std::vector<Plan> plans(kWorkers);
  for (std::size_t w = 0; w < kWorkers; ++w) {
    const std::string self = workerName(w);
    const std::string neighbour = workerName((w + 1) % kWorkers);
    for (const Report& r : d.Reports) {
      if (r.ReportedBy == self) plans[w].ReasonCounts[r.ID] = r.Reasons.size();
      if (r.ReportedBy == neighbour && r.Status == kStatusReported)
        plans[w].ToConfirm.push_back(r.ID);
    }
  }
  return plans;
}

// Writes until the server is gone or stop is set; returns the writes that were answered, counting
// each in answered as it comes. Any answer other than the expected redirect goes to failures.
std::vector<Acked> work(unsigned short port, std::size_t worker, int round, std::string& cookie,
                        Plan plan, const std::atomic<bool>& stop, std::atomic<int>& answered,
                        std::vector<std::string>& failures) {
  std::vector<Acked> acked;
  HTTPClient client(port);
  const std::string self = workerName(worker);
  for (std::size_t i = 0; !stop && client.connected(); ++i) {
    const std::string tag = self + "-r" + std::to_string(round) + "-" + std::to_string(i);
    const std::vector<Header> headers = {{"Cookie", cookie}, {"X-Forwarded-For", tag}};
    Acked done{static_cast<Op>((i + worker) % 4), worker, tag};
    ClientResponse res;
    switch (done.Kind) {
      case Op::Report:
        res = client.postForm("/report", "name=" + tag + "&reason=" + tag + "-why", headers);
        break;
      case Op::Reason: {
        const auto fewest =
            std::min_element(plan.ReasonCounts.begin(), plan.ReasonCounts.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        if (fewest == plan.ReasonCounts.end() || fewest->second >= 50) continue;
        ++fewest->second;  // counted whether or not it arrives
        done.ReportID = fewest->first;
        res = client.postForm("/reasons/add",
                              "id=" + std::to_string(done.ReportID) + "&text=" + tag, headers);
        break;
      }
      case Op::Confirm:
        if (plan.ToConfirm.empty()) continue;
        done.ReportID = plan.ToConfirm.back();
        plan.ToConfirm.pop_back();
        res = client.postForm("/confirm", "id=" + std::to_string(done.ReportID), headers);
        break;
      case Op::Login: {
        const ClientResponse login = client.postForm(
            "/login", "username=" + self + "&password=" + kPassword, {{"X-Forwarded-For", tag}});
        res = login;
        if (login.Status == 302 && login.header("Location") == "/") {
          const std::string set = login.header("Set-Cookie");
          cookie = set.substr(0, set.find(';'));
        }
        break;
      }
    }
    if (res.Status == 0) break;  // killed: this write may or may not have been made
    if (res.Status != 302 || res.header("Location") != "/") {
      failures.push_back(tag + ": answered " + std::to_string(res.Status) + " to " +
                         res.header("Location"));
      break;
    }
    acked.push_back(std::move(done));
    ++answered;
  }
  return acked;
}

const Report* reportWithID(const DB& d, std::int64_t id) {
  const auto it = std::ranges::find(d.Reports, id, &Report::ID);
  return it == d.Reports.end() ? nullptr : &*it;
}

const Report* reportNamed(const DB& d, const std::string& name) {
  const auto it = std::ranges::find(d.Reports, name, &Report::Name);
  return it == d.Reports.end() ? nullptr : &*it;
}

// Whether the state that the write made is in d (its audit entry aside).
bool stateHolds(const DB& d, const Acked& a) {
  const std::string self = workerName(a.Worker);
  switch (a.Kind) {
    case Op::Report: {
      const Report* r = reportNamed(d, a.Tag);
      return r != nullptr && r->ReportedBy == self && r->Reasons.size() >= 1 &&
             r->Reasons[0].Text == a.Tag + "-why" && r->Reasons[0].AddedBy == self;
    }
    case Op::Reason: {
      const Report* r = reportWithID(d, a.ReportID);
      return r != nullptr && std::ranges::any_of(r->Reasons, [&](const Reason& reason) {
               return reason.Text == a.Tag && reason.AddedBy == self;
             });
    }
    case Op::Confirm: {
      const Report* r = reportWithID(d, a.ReportID);
      return r != nullptr && r->Status == kStatusConfirmed && r->ConfirmedBy == self;
    }
    case Op::Login: return true;  // leaves only its audit entry
  }
  return false;
}

bool auditHolds(const DB& d, const Acked& a) {
  static const std::map<Op, std::string> kActions = {{Op::Report, "report"},
                                                     {Op::Reason, "reason_add"},
                                                     {Op::Confirm, "confirm"},
                                                     {Op::Login, "login"}};
  return std::ranges::any_of(d.Audit, [&](const AuditEntry& e) {
    return e.IP == a.Tag && e.Action == kActions.at(a.Kind) && e.Actor == workerName(a.Worker);
  });
}

}  // namespace

TEST(CrashConsistency, EveryAnsweredWriteSurvivesAKill) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> killAfterMs(0, 80);

  // A fixed key keeps the workers' cookies valid across restarts.
  ServerProcess server({.Env = {{"ADMIN_USER", "admin"},
                                {"ADMIN_PASS", kPassword},
                                {"APP_SECRET", "crash-test-secret"}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  std::vector<std::string> cookies(kWorkers);
  {
    HTTPClient admin(server.port());
    const std::vector<Header> session = {{"Cookie", loginCookie(admin, "admin", kPassword)}};
    for (std::size_t w = 0; w < kWorkers; ++w) {
      ASSERT_EQ(admin
                    .postForm("/users/create",
                              "username=" + workerName(w) + "&password=" + kPassword, session)
                    .Status,
                302u);
      cookies[w] = loginCookie(admin, workerName(w), kPassword);
      ASSERT_FALSE(cookies[w].empty()) << workerName(w);
    }
  }

  std::vector<Acked> all;
  Result<DB> state = storedDB(server);
  ASSERT_TRUE(state.ok()) << state.error().text();
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<Plan> plans = plansFrom(state.value());
    std::atomic<bool> stop = false;
    std::atomic<int> answered = 0;
    std::vector<std::vector<Acked>> acked(kWorkers);
    std::vector<std::vector<std::string>> failures(kWorkers);
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&, w] {
        acked[w] = work(server.port(), w, round, cookies[w], plans[w], stop, answered, failures[w]);
      });
    }
    // The kill falls at a random moment once writes flow, however fast this build is.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answered == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
    server.kill();
    stop = true;
    for (std::thread& t : workers) t.join();
    for (const auto& list : failures) {
      for (const std::string& f : list) ADD_FAILURE() << f;
    }

    // The file as the kill left it must read, and the server must start on it.
    state = storedDB(server);
    ASSERT_TRUE(state.ok()) << state.error().text();
    ASSERT_TRUE(server.start()) << server.stderrText();
    // A save cut short leaves its temporary file; the restart clears it away.
    for (const auto& entry : std::filesystem::directory_iterator(server.dataFile().parent_path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("dbtmp-")) << entry.path();
    }

    std::vector<Acked> thisRound;
    for (auto& list : acked) thisRound.insert(thisRound.end(), list.begin(), list.end());
    for (const Acked& a : thisRound) {
      // Only this round's entries: older ones may in time fall out of the capped log.
      EXPECT_TRUE(auditHolds(state.value(), a)) << a.Tag << ": audit entry lost";
    }
    all.insert(all.end(), thisRound.begin(), thisRound.end());
    for (const Acked& a : all) {
      EXPECT_TRUE(stateHolds(state.value(), a)) << a.Tag << ": answered change lost";
    }
    if (HasFailure()) return;
  }
  EXPECT_GE(all.size(), static_cast<std::size_t>(kKills)) << "kills fell outside the writes";
  std::printf("%zu answered writes over %d kills\n", all.size(), kKills);
}
