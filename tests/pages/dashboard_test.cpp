#include "pages/dashboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "routes.h"
#include "store/store.h"
#include "support/records.h"
#include "support/requests.h"
#include "support/store_fixture.h"
#include "text/time_format.h"

using testing::HasSubstr;
using testing::Not;

namespace {

constexpr std::int64_t kCreated = kReportCreated;
constexpr std::int64_t kConfirmed = kReportConfirmed;
constexpr std::int64_t kReasonAdded = 1700007200;

// #3 waits for confirmation, #2 is confirmed and has a reason, #1 carries a status that is
// neither of the two.
std::vector<Report> sampleReports() {
  std::vector<Report> reports;
  reports.push_back(makeReport(3, "waiting.one", kStatusReported));
  reports.push_back(makeReport(2, "confirmed.two", kStatusConfirmed));
  // The ids of this report and this reason, 2 and 7, come back as the hidden id and rsid fields in
  // kRemoveReason, and the text "spam" in its label. Change them together.
  reports.back().Reasons.pushBack({7, "spam", "carol", kReasonAdded});
  reports.push_back(makeReport(1, "odd.three", "Gesperrt"));
  return reports;
}

// The page as the server puts it together: each report's row made for the viewer's role, then
// the page around them.
std::string renderWithRows(const DashboardData& data, const std::vector<Report>& reports) {
  std::vector<ReportRowHTML> rows;
  for (const Report& report : reports) rows.push_back(renderReportRow(report, data.IsAdmin));
  // The addresses are taken in a second loop, once rows has its final size. Taken during the first
  // loop, they would dangle as soon as push_back moved the vector to a larger block.
  std::vector<const ReportRowHTML*> pointers;
  for (const ReportRowHTML& row : rows) pointers.push_back(&row);
  return renderDashboard(data, pointers);
}

std::string render(const std::vector<Report>& reports, std::string_view viewer, bool admin,
                   std::vector<AuditRow> audit = {}) {
  DashboardData data;
  data.User = viewer;
  data.IsAdmin = admin;
  data.RecentAudit = std::move(audit);
  // A fixed time instead of the clock, so that the footer can be compared with
  // formatShort(kCreated).
  data.Now = kCreated;
  return renderWithRows(data, reports);
}

// The table row of report #id.
std::string rowOf(const std::string& html, std::int64_t id) {
  // Takes in the whole first cell up to its closing tag, so that a search for #1 does not stop at
  // a row such as #10.
  const std::string start = "<tr><td class=\"muted\">#" + std::to_string(id) + "</td>";
  const std::size_t begin = html.find(start);
  // A missing row becomes an empty string, which satisfies any check that a text is absent.
  // Callers need at least one check that the row is there.
  if (begin == std::string::npos) return {};
  // The piece ends just before the closing tag. If there is none, npos - begin is still larger
  // than the rest of the page, and substr stops at its end.
  return html.substr(begin, html.find("</tr>", begin) - begin);
}

constexpr std::string_view kConfirmButton = "action=\"/confirm\"";
constexpr std::string_view kWaiting = "⏳ Wartet auf Bestätigung";
constexpr std::string_view kDone = "✔ Bereits bestätigt";
// Includes the onsubmit question, so for an admin a delete form without the confirmation prompt
// counts as missing.
constexpr std::string_view kDeleteButton =
    "<form class=\"inline\" method=\"POST\" action=\"/delete\" "
    "onsubmit=\"return confirm('Wirklich löschen?')\">";
constexpr std::string_view kRemoveReason =
    "<form class=\"inline\" method=\"POST\" action=\"/reasons/delete\" "
    "onsubmit=\"return confirm('Grund löschen?')\"><input type=\"hidden\" name=\"id\" "
    "value=\"2\"><input type=\"hidden\" name=\"rsid\" value=\"7\"><button type=\"submit\" "
    "class=\"secondary\" aria-label=\"Entfernen: spam\">Entfernen</button></form>";
constexpr std::string_view kUsersLink = "<a class=\"badge\" href=\"/users\">👥 Nutzer</a>";

}  // namespace

TEST(DashboardPage, WhatEachViewerSeesPerRow) {
  const std::vector<Report> reports = sampleReports();
  const struct {
    std::string_view viewer;
    bool admin;
    bool confirmButton;  // on the waiting report #3, instead of the waiting badge
  } cases[] = {
      {"alice", false, false},  // the reporter
      {"bob", false, true},
      {"root", true, true},
      {"alice", true, false},  // the reporter as admin
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "viewer " << c.viewer << (c.admin ? " (admin)" : ""));
    const std::string html = render(reports, c.viewer, c.admin);
    const std::string waiting = rowOf(html, 3);
    const std::string confirmed = rowOf(html, 2);
    const std::string odd = rowOf(html, 1);
    ASSERT_FALSE(waiting.empty() || confirmed.empty() || odd.empty());

    EXPECT_EQ(waiting.find(kConfirmButton) != std::string::npos, c.confirmButton);
    EXPECT_EQ(waiting.find(kWaiting) != std::string::npos, !c.confirmButton);
    EXPECT_THAT(waiting, Not(HasSubstr(kDone)));
    for (const std::string* row : {&confirmed, &odd}) {
      EXPECT_THAT(*row, HasSubstr(kDone));
      EXPECT_THAT(*row, Not(HasSubstr(kConfirmButton)));
      EXPECT_THAT(*row, Not(HasSubstr(kWaiting)));
    }
    for (const std::string* row : {&waiting, &confirmed, &odd}) {
      EXPECT_EQ(row->find(kDeleteButton) != std::string::npos, c.admin);
      EXPECT_THAT(*row, HasSubstr("<form method=\"POST\" action=\"/reasons/add\""));
    }
    EXPECT_EQ(confirmed.find(kRemoveReason) != std::string::npos, c.admin);
    EXPECT_EQ(html.find(kUsersLink) != std::string::npos, c.admin);
    EXPECT_THAT(html, HasSubstr("<span class=\"badge\">👤 <bdi>" + std::string(c.viewer) +
                                "</bdi></span>"));
  }
}

TEST(DashboardPage, StatusCellLinesFollowTheStatus) {
  const std::string html = render(sampleReports(), "bob", false);
  const std::string created = "von <bdi>alice</bdi> am " + formatShort(kCreated);
  const std::string confirmedLine = "bestätigt von <bdi>bob</bdi> am " + formatShort(kConfirmed);

  const std::string waiting = rowOf(html, 3);
  EXPECT_THAT(waiting, HasSubstr("<span class=\"pill reported\">Gemeldet</span>"));
  EXPECT_THAT(waiting, HasSubstr(created));
  EXPECT_THAT(waiting, Not(HasSubstr("bestätigt von")));
  EXPECT_THAT(waiting, Not(HasSubstr("Gründe:")));

  const std::string confirmed = rowOf(html, 2);
  EXPECT_THAT(confirmed, HasSubstr("<span class=\"pill confirmed\">Bestätigt</span>"));
  EXPECT_THAT(confirmed, HasSubstr(created));
  EXPECT_THAT(confirmed, HasSubstr(confirmedLine));
  EXPECT_THAT(confirmed, HasSubstr("Gründe:"));
  EXPECT_THAT(confirmed,
              HasSubstr("<li><bdi>spam</bdi> <span class=\"muted\">— <bdi>carol</bdi> · " +
                        formatShort(kReasonAdded) + "</span>"));

  // Any status but "Gemeldet" shows the confirmed pill, but only "Bestätigt" has a confirmer.
  const std::string odd = rowOf(html, 1);
  EXPECT_THAT(odd, HasSubstr("<span class=\"pill confirmed\">Bestätigt</span>"));
  EXPECT_THAT(odd, Not(HasSubstr("bestätigt von")));
}

TEST(DashboardPage, FrameFormsAndFixedTexts) {
  const std::string html = render(sampleReports(), "bob", false);
  for (std::string_view text : {
           "<title>Pellomar</title>",
           "<html lang=\"de\">",
           "<h1 class=\"brand\">Pellomar</h1>",
           "<a class=\"badge\" href=\"/audit\">🪪 Audit</a>",
           "<a class=\"badge\" href=\"/me\">🔒 Passwort</a>",
           "<form class=\"inline\" method=\"POST\" action=\"/logout\"><button type=\"submit\" "
           "class=\"secondary\">Logout</button></form>",
           "<h2>Neuen Benutzernamen melden</h2>",
           "<form method=\"POST\" action=\"/report\"",
           "<input type=\"text\" name=\"name\" placeholder=\"z.B. max.mustermann\" "
           "aria-label=\"z.B. max.mustermann\" autocapitalize=\"none\" autocorrect=\"off\" "
           "spellcheck=\"false\" required>",
           "<input type=\"text\" name=\"reason\" placeholder=\"(optional) Grund zur Meldung\" "
           "aria-label=\"(optional) Grund zur Meldung\">",
           "<button type=\"submit\">Melden</button>",
           "Einträge starten mit Status <b>Gemeldet</b> und müssen von einem <u>anderen</u> "
           "Nutzer bestätigt werden.",
           "<h2 id=\"recent-audit\">Audit-Log</h2>",
           "Letzte 8 Ereignisse",
           "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-labelledby=\"recent-audit\">",
           "<th>Zeit</th><th>Aktion</th><th>Details</th>",
           "<h2 id=\"reports\">Gemeldete Benutzernamen</h2>",
           "<form method=\"GET\" action=\"/\"",
           "<input type=\"text\" name=\"q\" placeholder=\"Suche…\" aria-label=\"Suche\" "
           "autocapitalize=\"none\" autocorrect=\"off\" spellcheck=\"false\" value=\"\">",
           "<button type=\"submit\" class=\"secondary\">Filtern</button>",
           "<a class=\"badge\" href=\"/audit\">Gesamtes Audit</a>"
           "<a class=\"badge\" href=\"/export.csv\">CSV-Export</a>",
           "<div class=\"scroll\" tabindex=\"0\" role=\"region\" aria-labelledby=\"reports\">",
           "<th>ID</th><th>Name</th><th>Status</th><th class=\"right\">Aktionen</th>",
           "<input type=\"hidden\" name=\"id\" value=\"3\"><input type=\"text\" name=\"text\" "
           "placeholder=\"Neuen Grund hinzufügen…\" aria-label=\"Neuen Grund hinzufügen\">"
           "<button type=\"submit\" class=\"secondary\" aria-label=\"Hinzufügen: waiting.one\">"
           "Hinzufügen</button>",
           "<form class=\"inline\" method=\"POST\" action=\"/confirm\"><input type=\"hidden\" "
           "name=\"id\" value=\"3\"><button type=\"submit\" aria-label=\"Bestätigen: waiting.one\">"
           "Bestätigen</button></form>",
       }) {
    EXPECT_THAT(html, HasSubstr(text));
  }
  EXPECT_THAT(html, HasSubstr("<footer class=\"foot\">Pellomar · Zeit: " + formatShort(kCreated) +
                              "</footer>"));
}

TEST(DashboardPage, EmptyStoreShowsTheEmptyRows) {
  const std::string html = render({}, "bob", false);
  // Each colspan equals the number of column headings of its table, four for reports and three for
  // audit events. A new column means a new number here.
  EXPECT_THAT(html, HasSubstr("<tr><td colspan=\"4\" class=\"muted\">Keine Einträge</td></tr>"));
  EXPECT_THAT(html,
              HasSubstr("<tr><td colspan=\"3\" class=\"muted\">Noch keine Ereignisse</td></tr>"));
}

TEST(DashboardPage, AuditRowsShowTimeActionAndDetails) {
  const std::string html =
      render({}, "bob", false, {{"01.02.2024 10:11:12", "alice", "report", "ID 1 · max", "ip"}});
  // The row goes straight from the time to the action: the actor "alice" and the address "ip" are
  // part of the AuditRow but have no column on the dashboard.
  EXPECT_THAT(html, HasSubstr("<tr><td class=\"muted\">01.02.2024 10:11:12</td><td>report</td>"
                              "<td class=\"muted break\">ID 1 · max</td></tr>"));
  EXPECT_THAT(html, Not(HasSubstr("Noch keine Ereignisse")));
}

TEST(DashboardPage, InputShownExactlyAsEnteredEscapedOnce) {
  constexpr std::string_view kRaw = "a&b<c>'d\"e";
  constexpr std::string_view kEscaped = "a&amp;b&lt;c&gt;&#39;d&#34;e";
  std::vector<Report> reports;
  reports.push_back(makeReport(5, std::string(kRaw), kStatusConfirmed));
  reports.back().ReportedBy = std::string(kRaw);
  reports.back().ConfirmedBy = std::string(kRaw);
  reports.back().Reasons.pushBack({9, std::string(kRaw), std::string(kRaw), kReasonAdded});

  DashboardData data;
  data.User = kRaw;
  data.IsAdmin = true;
  data.Q = kRaw;
  data.RecentAudit = {{"w", "x", std::string(kRaw), std::string(kRaw), "ip"}};
  const std::string html = renderWithRows(data, reports);

  const std::string row = rowOf(html, 5);
  EXPECT_THAT(row,
              HasSubstr("<td class=\"break\">" + std::string(kEscaped) + "</td>"));  // the name
  EXPECT_THAT(row, HasSubstr("von <bdi>" + std::string(kEscaped) + "</bdi> am"));
  EXPECT_THAT(row, HasSubstr("bestätigt von <bdi>" + std::string(kEscaped) + "</bdi> am"));
  EXPECT_THAT(
      row, HasSubstr("<li><bdi>" + std::string(kEscaped) + "</bdi> <span class=\"muted\">— <bdi>" +
                     std::string(kEscaped) + "</bdi> · "));
  for (std::string_view button : {"Hinzufügen", "Entfernen", "Löschen"}) {
    EXPECT_THAT(row, HasSubstr("aria-label=\"" + std::string(button) + ": " +
                               std::string(kEscaped) + "\">" + std::string(button) + "<"));
  }
  EXPECT_THAT(html, HasSubstr("spellcheck=\"false\" value=\"" + std::string(kEscaped) + "\""));
  EXPECT_THAT(html, HasSubstr("👤 <bdi>" + std::string(kEscaped) + "</bdi>"));
  EXPECT_THAT(html, HasSubstr("<td>" + std::string(kEscaped) + "</td><td class=\"muted break\">" +
                              std::string(kEscaped) + "</td>"));  // audit action and details
  EXPECT_THAT(html, Not(HasSubstr(kRaw)));
  EXPECT_THAT(html, Not(HasSubstr("&amp;amp;")));
}

namespace {

// The dashboard through the route table, with users and reports in the store.
class DashboardRoute : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    changeStore([&](DB& db) {
      db.Users.pushBack({"alice", "", false, kCreated});
      db.Users.pushBack({"root", "", true, kCreated});
      db.Reports.pushBack(makeReport(2, "max.mustermann", kStatusReported));
      db.Reports.pushBack(makeReport(1, "erika", kStatusConfirmed));
      for (int i = 0; i < 10; ++i) {
        db.Audit.pushFront({kCreated + i, "alice", "login", "evt-" + std::to_string(i), "ip"});
      }
    });
  }

  std::string page(std::string_view target, std::string_view user) {
    Request req = withSession(app().Cookie, makeRequest("GET", target), user);
    const Response res = routed(app(), req);
    EXPECT_EQ(res.Status, 200u) << target;
    return std::string(res.body());
  }
};

}  // namespace

TEST_F(DashboardRoute, AnyUnknownPathWithSessionShowsTheDashboard) {
  // "/users/" with the slash at the end is not taken for the user list at "/users"; it falls
  // through to the dashboard like the made-up paths.
  for (std::string_view path : {"/", "/something/else", "/users/", "/anything"}) {
    EXPECT_THAT(page(path, "alice"), HasSubstr(">Gemeldete Benutzernamen</h2>")) << path;
  }
}

TEST_F(DashboardRoute, SearchFindsAPartOfANameInOtherLetterCase) {
  // The query decodes to "  MUSTER ". The blanks around it are dropped both for the search and in
  // the search field, but the field keeps the capitals as typed, though the comparison ignores
  // them.
  const std::string html = page("/?q=%20%20MUSTER%20", "alice");
  EXPECT_THAT(html, HasSubstr("<td class=\"break\">max.mustermann</td>"));
  EXPECT_THAT(html, Not(HasSubstr(">erika</td>")));
  EXPECT_THAT(html, HasSubstr("name=\"q\" placeholder=\"Suche…\" aria-label=\"Suche\" "
                              "autocapitalize=\"none\" autocorrect=\"off\" spellcheck=\"false\" "
                              "value=\"MUSTER\""));
}

TEST_F(DashboardRoute, AdminLinkFollowsTheStoredRole) {
  // withSession is given just a name, so the role has to come from the user record in the store.
  EXPECT_THAT(page("/", "root"), HasSubstr(kUsersLink));
  EXPECT_THAT(page("/", "alice"), Not(HasSubstr(kUsersLink)));
}

TEST_F(DashboardRoute, ShowsTheNewestEightAuditEvents) {
  const std::string html = page("/", "alice");
  // Of the ten events evt-0 to evt-9, the newest eight are evt-2 to evt-9, and the two oldest must
  // be missing.
  for (int i = 2; i < 10; ++i) EXPECT_THAT(html, HasSubstr("evt-" + std::to_string(i))) << i;
  EXPECT_THAT(html, Not(HasSubstr("evt-1<")));
  EXPECT_THAT(html, Not(HasSubstr("evt-0")));
}

TEST_F(DashboardRoute, MessageQueryIsNotShown) {
  // The login page prints its msg parameter; on the dashboard the same parameter must leave no
  // trace.
  EXPECT_THAT(page("/?msg=marker-exists", "alice"), Not(HasSubstr("marker-exists")));
}
