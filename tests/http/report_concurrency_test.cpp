// Simultaneous actions on one report through the real binary: the check and the change happen in
// one hold of the store's lock, so exactly one of them takes effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

// One form post, filled by position as cookie, target and form, so the order of the fields
// matters. Form is sent as it stands and must already be form-encoded.
struct Post {
  std::string Cookie;
  std::string Target;
  std::string Form;
};

// Each post from a thread and connection of its own, all connected first and then sent together;
// the answers in the order of posts.
std::vector<ClientResponse> postAllAtOnce(unsigned short port, const std::vector<Post>& posts) {
  // Sized before any thread starts: each thread writes only the element of its own index, so no
  // lock is needed and the vector never moves.
  std::vector<ClientResponse> answers(posts.size());
  // One arrival per post. No thread passes until the last client exists, so slow thread starts
  // cannot spread the posts out in time.
  std::latch connected(static_cast<std::ptrdiff_t>(posts.size()));
  std::vector<std::jthread> threads;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // The rest is shared by reference and outlives the threads.
    threads.emplace_back([&, i] {
      HTTPClient client(port);
      connected.arrive_and_wait();
      answers[i] = client.postForm(posts[i].Target, posts[i].Form, {{"Cookie", posts[i].Cookie}});
    });
  }
  // Must come before the return: the vector of threads would otherwise be joined only at scope
  // exit, when the answers may already have been moved out.
  threads.clear();  // joins
  return answers;
}

class ReportConcurrency : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.stderrText();
    HTTPClient client(server_.port());
    admin_ = loginCookie(client, "root", "concurrency-pw");
    ASSERT_FALSE(admin_.empty());
  }

  // Creates the account through the admin pages and logs it in.
  std::string newUserCookie(const std::string& name) {
    HTTPClient client(server_.port());
    // The name goes into the form unencoded, so it may hold only characters that need no encoding.
    // The answer is not looked at here; the caller checks the cookie instead.
    client.postForm("/users/create", "username=" + name + "&password=pw-" + name,
                    {{"Cookie", admin_}});
    return loginCookie(client, name, "pw-" + name);
  }

  ServerProcess server_{{.Env = {{"ADMIN_USER", "root"}, {"ADMIN_PASS", "concurrency-pw"}}}};
  std::string admin_;
};

TEST_F(ReportConcurrency, FiftyReportsOfOneNameMakeOneReport) {
  constexpr std::size_t kPosts = 50;
  const std::vector<ClientResponse> answers = postAllAtOnce(
      server_.port(), std::vector<Post>(kPosts, {admin_, "/report", "name=Mallory&reason=spam"}));

  std::size_t created = 0;
  for (std::size_t i = 0; i < kPosts; ++i) {
    const std::string location = answers[i].header("Location");
    EXPECT_TRUE(location == "/" || location == "/?msg=exists") << "post " << i << ": " << location;
    // Only the post that made the report is sent to the plain "/"; the others get "/?msg=exists".
    created += location == "/" ? 1 : 0;
  }
  EXPECT_EQ(created, 1u);
  const Result<DB> db = storedDB(server_);
  ASSERT_TRUE(db.ok()) << db.error().text();
  ASSERT_EQ(db.value().Reports.size(), 1u);
  EXPECT_EQ(db.value().Reports[0].Name, "Mallory");
  EXPECT_EQ(db.value().Reports[0].Reasons.size(), 1u);
  // The 49 repeats must not use up an ID either: a counter raised by every post would stand far
  // above 2.
  EXPECT_EQ(db.value().NextID, 2);
  EXPECT_EQ(auditCount(db.value(), "report"), 1u);
  EXPECT_EQ(auditCount(db.value(), "report_skip"), kPosts - 1);
}

TEST_F(ReportConcurrency, TwentyConfirmsOfOneReportConfirmItOnce) {
  constexpr std::size_t kPosts = 20;
  std::vector<std::string> everyone, oneUser;
  for (std::size_t i = 0; i < kPosts; ++i) {
    everyone.push_back(newUserCookie("user" + std::to_string(i)));
    ASSERT_FALSE(everyone.back().empty()) << "user" << i;
  }
  // The first user's cookie twenty times, so the same session races against itself.
  oneUser.assign(kPosts, everyone[0]);
  const struct {
    const char* Name;
    const std::vector<std::string>& Cookies;
  } cases[] = {{"twenty users", everyone}, {"one user twenty times", oneUser}};

  for (const auto& c : cases) {
    HTTPClient client(server_.port());
    ASSERT_EQ(
        client.postForm("/report", std::string("name=") + formEncoded(c.Name), {{"Cookie", admin_}})
            .header("Location"),
        "/")
        << c.Name;
    const Result<DB> before = storedDB(server_);
    ASSERT_TRUE(before.ok()) << before.error().text();
    const std::int64_t id = before.value().Reports.at(0).ID;
    // The second round starts with the first round's confirm entry already in the log, so the
    // count is compared with this one and not with 1.
    const std::size_t confirmsBefore = auditCount(before.value(), "confirm");

    std::vector<Post> posts;
    for (const std::string& cookie : c.Cookies) {
      posts.push_back({cookie, "/confirm", "id=" + std::to_string(id)});
    }
    // The posts that come too late are also sent to "/", so the answers cannot tell who won; the
    // stored data has to.
    for (const ClientResponse& answer : postAllAtOnce(server_.port(), posts)) {
      EXPECT_EQ(answer.header("Location"), "/") << c.Name;
    }

    const Result<DB> after = storedDB(server_);
    ASSERT_TRUE(after.ok()) << after.error().text();
    EXPECT_EQ(auditCount(after.value(), "confirm"), confirmsBefore + 1) << c.Name;
    const Report& report = after.value().Reports.at(0);
    EXPECT_EQ(report.Status, kStatusConfirmed) << c.Name;
    // The log has its newest entry first, so the search stops at this round's confirm and not at
    // the earlier one.
    const auto confirm = std::ranges::find(after.value().Audit, "confirm", &AuditEntry::Action);
    ASSERT_NE(confirm, after.value().Audit.end()) << c.Name;
    // Any of the users may win, but the log and the report must name the same one.
    EXPECT_EQ(confirm->Actor, report.ConfirmedBy) << c.Name;
    EXPECT_EQ(confirm->Details, "ID " + std::to_string(id) + " · " + c.Name) << c.Name;
  }
}

}  // namespace
