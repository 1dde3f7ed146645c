/*
 * Requests the public list through the router and checks the HTML that comes back: which reports
 * are listed, in what order, how names are escaped and how the search narrows the list. Each test
 * starts from the same four sample reports, written to the store in SetUp, and reads the page as
 * plain text. No session is attached to the requests, so every test here also shows that the page
 * needs no login.
 */
#include "pages/public_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "routes.h"
#include "store/store.h"
#include "support/records.h"
#include "support/requests.h"
#include "support/store_fixture.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// IDs fall from 4 to 1, the order in which newest-first reports are stored. Report 3 is the one
// that is not confirmed and so must stay off the page.
DB sample() {
  DB data;
  data.Reports.pushBack(makeReport(4, "MÜLLER.ÄRGER", kStatusConfirmed));
  data.Reports.pushBack(makeReport(3, "waiting.one", kStatusReported));
  data.Reports.pushBack(makeReport(2, "a&b<c>", kStatusConfirmed));
  data.Reports.pushBack(makeReport(1, "zed", kStatusConfirmed));
  return data;
}

class PublicList : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Replaces the whole DB, so whatever the base SetUp had put into the store is gone.
    changeStore([&](DB& db) { db = sample(); });
  }
  std::string page(std::string_view target) {
    Request req = makeRequest("GET", target);
    const Response res = routeRequest(req);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(res.Status, 200u) << target;
    return std::string(res.body());
  }
};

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
  // %3Cq%3E decodes to <q>, which has to come back escaped in the value of the search field.
  const std::string html = page("/public?q=%3Cq%3E");
  for (std::string_view text :
       {"<html lang=\"de\">", "<title>Pellomar - Public</title>", "<a href=\"/\">🔒 Login</a>",
        "<h1 class=\"h2\" id=\"entries\">Public list of confirmed entries</h1>",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text over two lines
        "placeholder=\"Search…\" aria-label=\"Search\" autocapitalize=\"none\" "
        "autocorrect=\"off\" spellcheck=\"false\" value=\"&lt;q&gt;\"",
        "<div class=\"card scroll\" tabindex=\"0\" role=\"region\" aria-labelledby=\"entries\">",
        ">Filter</button>", "Only <b>confirmed</b> entries are displayed.", "<th>Benutzername</th>",
        "<th>Confirmed on</th>",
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
