// The pages kept in the response cache, through the route table: what is shared, what tells
// answers apart, the validators of /public and the caching headers of private pages.
#include "pages/response_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "routes.h"
#include "store/audit.h"
#include "store/store.h"
#include "support/records.h"
#include "support/requests.h"
#include "support/store_fixture.h"

using testing::HasSubstr;
using testing::Not;

namespace {

class CachedPages : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    changeStore([&](DB& db) {
      db.Users.pushBack({"alice", "", false, kReportCreated});
      db.Users.pushBack({"root", "", true, kReportCreated});
      db.Reports.pushBack(makeReport(2, "max.mustermann", kStatusConfirmed));
      db.Reports.pushBack(makeReport(1, "erika", kStatusConfirmed));
    });
  }

  Response get(std::string_view target, std::string_view user = {},
               std::vector<Header> headers = {}, std::string_view method = "GET") {
    return routeAs(app(), user, method, target, std::move(headers));
  }
};

TEST_F(CachedPages, RepeatedRequestsShareOneBufferPerCodingAndViewer) {
  const std::vector<Header> gzip = {{"Accept-Encoding", "gzip"}};
  const struct {
    const char* target;
    const char* user;
    bool kept;  // /audit is made afresh each time
  } pages[] = {{"/", "alice", true}, {"/audit", "alice", false}, {"/public", "", true}};
  for (const auto& [target, user, kept] : pages) {
    const Response first = get(target, user, gzip);
    const Response again = get(target, user, gzip);
    const Response plain = get(target, user);
    ASSERT_EQ(first.Status, 200u) << target;
    EXPECT_EQ(first.body(), again.body()) << target;
    EXPECT_EQ(first.Body == again.Body, kept) << target;  // the same bytes, not a copy
    EXPECT_NE(first.body(), plain.body()) << target;
    EXPECT_EQ(responseHeader(first, "Content-Encoding"), "gzip") << target;
    EXPECT_EQ(responseHeader(plain, "Content-Encoding"), "") << target;
    for (const Response* res : {&first, &plain}) {
      EXPECT_EQ(responseHeader(*res, "Vary"), "Accept-Encoding") << target;
      EXPECT_EQ(responseHeader(*res, "Content-Type"), "text/html; charset=utf-8") << target;
    }
  }
  // Another viewer of the same snapshot gets a page of their own.
  EXPECT_THAT(std::string(get("/", "root").body()), HasSubstr("👤 <bdi>root</bdi>"));
  EXPECT_THAT(std::string(get("/", "alice").body()), HasSubstr("👤 <bdi>alice</bdi>"));
  EXPECT_THAT(std::string(get("/audit", "root").body()), HasSubstr("👤 <bdi>root</bdi>"));
  EXPECT_THAT(std::string(get("/?q=erika", "alice").body()),
              Not(HasSubstr(">max.mustermann</td>")));
}

TEST_F(CachedPages, AChangeShowsOnTheNextRequest) {
  const Response before = get("/", "alice");
  changeStore([](DB& data) { data.Reports.pushFront(makeReport(3, "neu.drei", kStatusReported)); });
  EXPECT_THAT(std::string(get("/", "alice").body()), HasSubstr("neu.drei"));
  EXPECT_THAT(std::string(before.body()), Not(HasSubstr("neu.drei")));
  ASSERT_TRUE(appendAudit(store(), "alice", "login", "Erfolg", "10.1.2.3").ok());
  EXPECT_THAT(std::string(get("/audit", "alice").body()), HasSubstr("10.1.2.3"));
}

TEST_F(CachedPages, HeadMatchesGet) {
  for (const char* target : {"/", "/audit", "/public", "/users"}) {
    for (const char* coding : {"gzip", "br", "identity"}) {
      const std::vector<Header> accept = {{"Accept-Encoding", coding}};
      const Response getRes = get(target, "root", accept);
      const Response headRes = get(target, "root", accept, "HEAD");
      EXPECT_EQ(headRes.Status, getRes.Status) << target << " " << coding;
      // A length taken from the body is then the same for HEAD as for GET, as HTTP expects.
      EXPECT_EQ(headRes.body().size(), getRes.body().size()) << target << " " << coding;
      // The loop below only looks for GET's headers; equal counts rule out extra ones on the HEAD
      // answer.
      EXPECT_EQ(headRes.Headers.size(), getRes.Headers.size()) << target << " " << coding;
      for (const Header& h : getRes.Headers) {
        EXPECT_EQ(responseHeader(headRes, h.Name), h.Value) << target << " " << h.Name;
      }
    }
  }
}

TEST_F(CachedPages, PublicRevalidatesWhileItsListIsUnchanged) {
  const Response first = get("/public");
  const std::string tag = responseHeader(first, "ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(responseHeader(first, "Cache-Control"), "max-age=0, must-revalidate, s-maxage=1");

  // A login, and a report that is not yet listed, leave the page and its tag alone.
  ASSERT_TRUE(appendAudit(store(), "alice", "login", "Erfolg", "ip").ok());
  changeStore([](DB& data) { data.Reports.pushFront(makeReport(3, "neu.drei", kStatusReported)); });
  const Response notModified = get("/public", "", {{"If-None-Match", tag}});
  EXPECT_EQ(notModified.Status, 304u);
  EXPECT_EQ(notModified.Body, nullptr);
  EXPECT_EQ(responseHeader(notModified, "ETag"), tag);
  EXPECT_EQ(responseHeader(notModified, "Cache-Control"), "max-age=0, must-revalidate, s-maxage=1");
  EXPECT_EQ(responseHeader(notModified, "Vary"), "Accept-Encoding");

  // Each coding and each query that changes the page has its own tag.
  std::vector<std::string> tags = {tag};
  for (const std::vector<Header>& accept :
       {std::vector<Header>{{"Accept-Encoding", "gzip"}}, {{"Accept-Encoding", "br"}}}) {
    tags.push_back(responseHeader(get("/public", "", accept), "ETag"));
  }
  tags.push_back(responseHeader(get("/public?q=erika"), "ETag"));
  for (std::size_t i = 0; i < tags.size(); ++i) {
    for (std::size_t j = i + 1; j < tags.size(); ++j) EXPECT_NE(tags[i], tags[j]) << i << " " << j;
  }
  EXPECT_EQ(responseHeader(get("/public?q=%20erika"), "ETag"), tags.back());  // the same page

  changeStore([](DB& data) {
    data.Reports.update(0, [](Report& report) { report.Status = std::string(kStatusConfirmed); });
  });
  const Response changed = get("/public", "", {{"If-None-Match", tag}});
  EXPECT_EQ(changed.Status, 200u);
  EXPECT_NE(responseHeader(changed, "ETag"), tag);
  EXPECT_THAT(std::string(changed.body()), HasSubstr("neu.drei"));
}

TEST_F(CachedPages, NothingBehindASessionMayBeStored) {
  const struct {
    std::string method, target;
    std::vector<Param> form;
  } cases[] = {
      {"GET", "/", {}},
      {"GET", "/audit", {}},
      {"GET", "/users", {}},
      {"GET", "/me", {}},
      {"HEAD", "/", {}},
      {"GET", "/anything", {}},
      {"POST", "/report", {{"name", "neu"}}},
      {"POST", "/confirm", {{"id", "1"}}},
      {"POST", "/users/create", {{"username", "x"}, {"password", "y"}}},
  };
  for (const auto& c : cases) {
    Request req = withSession(app().Cookie, makeRequest(c.method, c.target, c.form), "root");
    const Response res = routed(app(), req);
    EXPECT_EQ(responseHeader(res, "Cache-Control"), "no-store") << c.method << " " << c.target;
    Request anonymous = makeRequest(c.method, c.target, c.form);
    EXPECT_EQ(responseHeader(routed(app(), anonymous), "Cache-Control"), "no-store")
        << "without session: " << c.method << " " << c.target;
  }
  EXPECT_EQ(responseHeader(get("/login"), "Cache-Control"), "");
}

}  // namespace

// Requests that miss a page at once are sent the same bytes, those kept first, while a request for
// a later state gets the page of that state.
TEST(CachedPage, RequestsThatMissAtOnceShareThePageKeptFirst) {
  Request req;
  req.Method = "GET";
  req.Path = "/made-meanwhile";
  const auto before = std::make_shared<int>(1);
  const auto after = std::make_shared<int>(2);
  const auto keyOf = [](const std::shared_ptr<int>& source) {
    AnswerKey key;
    key.Source = source.get();
    key.Viewer = "alice";
    return key;
  };
  const auto pageOf = [](std::string text) {
    return [page = std::make_shared<const std::string>(std::move(text))] { return page; };
  };
  ResponseCache cache(16, 1 << 20);
  const auto pageFor = [&](const std::shared_ptr<int>& source, const auto& render) {
    return cachedPage(cache, req, keyOf(source), source, PageCaching::Private, render);
  };
  std::atomic<bool> rendering = false;
  std::atomic<bool> release = false;
  Response slow;
  std::thread maker([&] {
    slow = pageFor(before, [&] {
      rendering = true;
      while (!release) std::this_thread::yield();
      return std::make_shared<const std::string>("made twice");
    });
  });
  while (!rendering) std::this_thread::yield();
  const Response quick = pageFor(before, pageOf("the state before"));
  release = true;
  maker.join();
  EXPECT_EQ(quick.body(), "the state before");
  EXPECT_EQ(slow.Body, quick.Body);
  EXPECT_EQ(pageFor(after, pageOf("the state after")).body(), "the state after");
}
