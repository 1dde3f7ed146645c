#include "pages/public_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <mutex>
#include <string>
#include <vector>

#include "routes.h"
#include "store/store.h"
#include "support/records.h"
#include "support/requests.h"
#include "support/store_fixture.h"

using testing::HasSubstr;
using testing::Not;

namespace {

DB sample() {
  DB data;
  data.Reports.pushBack(makeReport(4, "MÜLLER.ÄRGER", kStatusConfirmed));
  data.Reports.pushBack(makeReport(3, "waiting.one", kStatusReported));
  data.Reports.pushBack(makeReport(2, "a&b<c>", kStatusConfirmed));
  data.Reports.pushBack(makeReport(1, "zed", kStatusConfirmed));
  data.Reports.pushBack(makeReport(7, "müller.wartet", kStatusReported));
  data.Reports.pushBack(makeReport(6, "say \"hi\" \\ it's", kStatusConfirmed));
  data.Reports.pushBack(makeReport(5, "Grüße 😀", kStatusConfirmed));
  return data;
}

class PublicList : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    changeStore([&](DB& db) { db = sample(); });
  }
  std::string page(std::string_view target) {
    Request req = makeRequest("GET", target);
    const Response res = routed(app(), req);
    EXPECT_EQ(res.Status, 200u) << target;
    return std::string(res.body());
  }
};

// The names a page lists, in its order, unescaped.
std::vector<std::string> pageNames(const std::string& html) {
  static constexpr std::string_view kOpen = "<td class=\"break\">";
  std::vector<std::string> names;
  for (auto at = html.find(kOpen); at != std::string::npos; at = html.find(kOpen, at)) {
    at += kOpen.size();
    std::string name;
    for (std::size_t i = at; html.compare(i, 5, "</td>") != 0; ++i) {
      static constexpr std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#34;", '"'}, {"&#39;", '\''}};
      bool entity = false;
      for (const auto& [text, c] : kEntities) {
        if (html.compare(i, text.size(), text) != 0) continue;
        name += c;
        i += text.size() - 1;
        entity = true;
        break;
      }
      if (!entity) name += html[i];
    }
    names.push_back(name);
  }
  return names;
}

// The names of a JSON answer, in its order; every entry has exactly its two keys.
std::vector<std::string> jsonNames(const std::string& body) {
  boost::system::error_code error;
  const boost::json::value doc = boost::json::parse(body, error);
  EXPECT_FALSE(error) << body;
  std::vector<std::string> names;
  if (error) return names;
  EXPECT_EQ(doc.as_object().size(), 1u) << body;
  for (const boost::json::value& entry : doc.at("entries").as_array()) {
    EXPECT_EQ(entry.as_object().size(), 2u) << body;
    EXPECT_EQ(entry.at("confirmed_at").as_string(), "2023-11-14T23:13:20Z") << body;
    names.emplace_back(entry.at("name").as_string());
  }
  return names;
}

}  // namespace

TEST_F(PublicList, ListsOnlyConfirmedInStoredOrder) {
  const std::string html = page("/public");
  EXPECT_THAT(html, Not(HasSubstr("waiting.one")));
  const auto first = html.find("MÜLLER.ÄRGER");
  const auto second = html.find("a&amp;b&lt;c&gt;");
  const auto third = html.find("zed");
  // These come before the order checks because npos is the largest value: a missing second name
  // would still pass as being after the first.
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(third, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // This text would appear if a name were escaped twice.
  EXPECT_THAT(html, Not(HasSubstr("&amp;amp;")));
  EXPECT_THAT(html, Not(HasSubstr("No matching entries")));
}

TEST_F(PublicList, SearchIsUnicodeLowerCaseSubstring) {
  struct Case {
    std::string_view q;
    bool findsMueller, findsZed;
  } cases[] = {
      {"müller", true, false}, {"ärger", true, false},    {"ZED", false, true},
      {"e", true, true},       {"waiting", false, false},  // reported entries are never listed
  };
  for (const Case& c : cases) {
    // The query goes out as raw UTF-8 bytes here; the percent-encoded form is tried in the last
    // test.
    const std::string html = page("/public?q=" + std::string(c.q));
    EXPECT_EQ(html.find("MÜLLER.ÄRGER") != std::string::npos, c.findsMueller) << c.q;
    // Looks for the whole table cell, as the page also repeats the search text in its input field.
    EXPECT_EQ(html.find("<td class=\"break\">zed</td>") != std::string::npos, c.findsZed) << c.q;
    EXPECT_THAT(html, Not(HasSubstr("waiting.one"))) << c.q;
  }
}

TEST_F(PublicList, EmptyStoreShowsOneRow) {
  changeStore([&](DB& db) { db = DB{}; });
  const std::string html = page("/public");
  EXPECT_THAT(html, HasSubstr("<td colspan=\"2\" class=\"muted\">No matching entries</td>"));
}

TEST_F(PublicList, PageTexts) {
  const std::string html = page("/public?q=%3Cq%3E");
  for (std::string_view text :
       {"<html lang=\"de\">", "<title>Pellomar - Public</title>", "<a href=\"/\">🔒 Login</a>",
        "<h1 class=\"h2\" id=\"entries\">Public list of confirmed entries</h1>",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text over two lines
        "placeholder=\"Search…\" aria-label=\"Search\" autocapitalize=\"none\" "
        "autocorrect=\"off\" spellcheck=\"false\" value=\"&lt;q&gt;\"",
        "<div class=\"card scroll\" tabindex=\"0\" role=\"region\" aria-labelledby=\"entries\">",
        ">Filter</button>", "Only <b>confirmed</b> entries are displayed.", "<th>Benutzername</th>",
        "<th>Confirmed on</th>", "<a class=\"badge\" href=\"/public.json\">JSON</a>",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"}) {
    EXPECT_THAT(html, HasSubstr(text));
  }
}

TEST_F(PublicList, OpenToEveryoneAndBlankSearchShowsAll) {
  const std::string all = page("/public");
  EXPECT_THAT(all, HasSubstr("<td class=\"break\">zed</td>"));
  // The query decodes to two spaces and a tab. The whole page is compared, so the search field
  // must be as empty as without a query.
  EXPECT_EQ(page("/public?q=+%20%09"), all);
  EXPECT_THAT(page("/public?q=%C3%A4rger"), HasSubstr("MÜLLER.ÄRGER"));
  EXPECT_THAT(page("/public?q=%C3%A4rger"), Not(HasSubstr("<td class=\"break\">zed</td>")));
}

TEST_F(PublicList, JSONHoldsExactlyThePageEntries) {
  using Names = std::vector<std::string>;
  const std::string quoted = "say \"hi\" \\ it's";
  const struct {
    std::string q;  // as sent in the query
    Names names;
  } cases[] = {
      {"", {"MÜLLER.ÄRGER", "a&b<c>", "zed", quoted, "Grüße 😀"}},
      {"m%C3%BCller", {"MÜLLER.ÄRGER"}},  // never the waiting "müller.wartet"
      {"M%C3%9CLLER", {"MÜLLER.ÄRGER"}},
      {"%C3%84rger", {"MÜLLER.ÄRGER"}},
      {"GR%C3%9C%C3%9FE", {"Grüße 😀"}},
      {"%F0%9F%98%80", {"Grüße 😀"}},
      {"e", {"MÜLLER.ÄRGER", "zed", "Grüße 😀"}},
      {"%22hi%22", {quoted}},
      {"%5C", {quoted}},
      {"%26b%3C", {"a&b<c>"}},
      {"+ZED%09", {"zed"}},
      {"wartet", {}},
      {"waiting", {}},
  };
  for (const auto& c : cases) {
    const std::string target = c.q.empty() ? "" : "?q=" + c.q;
    EXPECT_EQ(pageNames(page("/public" + target)), c.names) << c.q;
    EXPECT_EQ(jsonNames(page("/public.json" + target)), c.names) << c.q;
  }
  EXPECT_EQ(page("/public.json?q=nothing"), R"({"entries":[]})");
}

TEST_F(PublicList, JSONRevalidatesLikeThePage) {
  const Response first = routeAs(app(), "", "GET", "/public.json");
  const std::string tag = responseHeader(first, "ETag");
  ASSERT_FALSE(tag.empty());
  EXPECT_NE(tag, responseHeader(routeAs(app(), "", "GET", "/public"), "ETag"));
  EXPECT_EQ(responseHeader(first, "Content-Type"), "application/json");
  EXPECT_EQ(responseHeader(first, "Vary"), "Accept-Encoding");
  // The same bytes, from the response cache.
  EXPECT_EQ(routeAs(app(), "", "GET", "/public.json").Body, first.Body);

  const std::vector<Header> gzip = {{"Accept-Encoding", "gzip"}};
  const Response coded = routeAs(app(), "", "GET", "/public.json", gzip);
  EXPECT_EQ(responseHeader(coded, "Content-Encoding"), "gzip");
  EXPECT_NE(responseHeader(coded, "ETag"), tag);

  const Response notModified = routeAs(app(), "", "GET", "/public.json", {{"If-None-Match", tag}});
  EXPECT_EQ(notModified.Status, 304u);
  EXPECT_EQ(notModified.Body, nullptr);
  for (const Response* res : {&first, &coded, &notModified}) {
    EXPECT_EQ(responseHeader(*res, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(responseHeader(*res, "Cache-Control"), "max-age=0, must-revalidate, s-maxage=1");
  }
  EXPECT_EQ(routeAs(app(), "", "GET", "/public.json", {{"If-None-Match", "\"other\""}}).Status,
            200u);

  // A newly confirmed entry changes the document and its tag.
  changeStore([](DB& db) {
    db.Reports.update(1, [](Report& report) {
      report.Status = std::string(kStatusConfirmed);
      report.ConfirmedAt = kReportConfirmed;
    });
  });
  const Response changed = routeAs(app(), "", "GET", "/public.json", {{"If-None-Match", tag}});
  EXPECT_EQ(changed.Status, 200u);
  EXPECT_NE(responseHeader(changed, "ETag"), tag);
  EXPECT_THAT(std::string(changed.body()), HasSubstr("\"waiting.one\""));
}
