#include "pages/audit_page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "routes.h"
#include "store/store.h"
#include "store/users.h"
#include "support/requests.h"
#include "support/store_fixture.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// Counts matches that do not overlap, since the search goes on behind the previous one. The part
// must not be empty, or the search would never move forward.
std::size_t countOf(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

using AuditPage = AppTest;

}  // namespace

TEST(AuditPageRender, ShowsColumnsAndCellsEscapedWithEmptyActorAsEmptyCell) {
  const std::string html = renderAuditPage(
      "eve<b>", {{"01.02.2024 10:11:12", "", "logout", "", "192.0.2.5"},
                 {"01.02.2024 10:11:00", "a&b", "report", "ID 3 · <x>", "203.0.113.7"}});
  EXPECT_THAT(html, HasSubstr("<title>Audit · Meldesystem</title>"));
  EXPECT_THAT(html, HasSubstr("class=\"wrap w980\""));
  EXPECT_THAT(html, HasSubstr("<a class=\"badge\" href=\"/\">⬅ Zurück</a>"));
  EXPECT_THAT(html, HasSubstr("<span class=\"badge\">👤 <bdi>eve&lt;b&gt;</bdi></span>"));
  EXPECT_THAT(html, HasSubstr("<h1 class=\"h2\" id=\"audit\">Audit-Log (vollständig)</h1>"));
  EXPECT_THAT(html, HasSubstr("<div class=\"scroll\" tabindex=\"0\" role=\"region\" "
                              "aria-labelledby=\"audit\">"));
  EXPECT_THAT(html, HasSubstr("<tr><th>Zeit</th><th>Nutzer</th><th>Aktion</th><th>Details</th>"
                              "<th>IP</th></tr>"));
  EXPECT_THAT(html,
              HasSubstr("<tr><td class=\"muted\">01.02.2024 10:11:12</td><td class=\"break\"></td>"
                        "<td>logout</td><td class=\"muted break\"></td>"
                        "<td class=\"muted break\">192.0.2.5</td></tr>"));
  EXPECT_THAT(html, HasSubstr("<td class=\"break\">a&amp;b</td><td>report</td>"
                              "<td class=\"muted break\">ID 3 · &lt;x&gt;</td>"));
  EXPECT_THAT(html, Not(HasSubstr("Noch keine Ereignisse")));
}

TEST(AuditPageRender, EmptyLogShowsOneMutedRowAcrossAllColumns) {
  const std::string html = renderAuditPage("eve", {});
  EXPECT_THAT(html, HasSubstr("<tr><td colspan=\"5\" class=\"muted\">Noch keine Ereignisse</td>"
                              "</tr>"));
}

TEST_F(AuditPage, NonAdminSeesExactlyTheNewestThousandNewestFirst) {
  ASSERT_TRUE(createUser(store(), "admin", "pw", true).ok());
  ASSERT_TRUE(createUser(store(), "bob", "pw", false).ok());
  changeStore([&](DB& db) {
    db.Audit.clear();
    for (int i = 1199; i >= 0; --i) {  // newest first
      db.Audit.pushBack({1700000000 + i, "anna", "report", "event " + std::to_string(i), "::1"});
    }
  });
  Request req = withSession(app().Cookie, makeRequest("GET", "/audit"), "bob");
  const Response res = routed(app(), req);
  ASSERT_EQ(res.Status, 200u);
  const std::string_view html = res.body();
  EXPECT_EQ(countOf(html, "<tr><td class=\"muted\">"), 1000u);
  EXPECT_THAT(html, Not(HasSubstr(">event 199<")));
  std::size_t last = 0;
  for (int i = 1199; i >= 200; --i) {
    const std::size_t at = html.find(">event " + std::to_string(i) + "<");
    ASSERT_NE(at, std::string_view::npos) << "event " << i;
    ASSERT_GT(at, last) << "event " << i << " out of order";
    last = at;
  }
}
