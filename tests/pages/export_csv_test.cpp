#include "pages/export_csv.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "routes.h"
#include "support/pinned_time_zone.h"
#include "support/records.h"
#include "support/requests.h"
#include "support/spawn.h"
#include "support/store_fixture.h"

extern char** environ;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Reads a CSV file with Python's csv module, as a spreadsheet reads it (semicolons, the byte
// order mark taken as the encoding's), strict about quoting. Each row comes back as one line,
// each cell as the hex of its UTF-8 bytes, so that no byte of a cell is lost on the way.
constexpr std::string_view kReader = R"py(
import csv, sys
with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:
    for row in csv.reader(f, delimiter=";", strict=True):
        print(" ".join(cell.encode("utf-8").hex() or "-" for cell in row))
)py";

std::string unhex(const std::string& hex) {
  if (hex == "-") return "";
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// The rows Python's reader finds in csv; on failure, what the reader said.
Rows readWithPython(const std::filesystem::path& dir, const std::string& csv, std::string& error) {
  std::ofstream(dir / "reader.py") << kReader;
  std::ofstream(dir / "export.csv", std::ios::binary) << csv;
  std::string python = "/usr/bin/python3";
  std::string script = (dir / "reader.py").string();
  std::string file = (dir / "export.csv").string();
  char* argv[] = {python.data(), script.data(), file.data(), nullptr};
  const std::filesystem::path out = dir / "reader.out";
  const std::filesystem::path err = dir / "reader.err";
  pid_t pid = -1;
  if (spawnChild(pid, argv, environ, out.string(), err.string()) != 0) {
    error = "python3 did not start";
    return {};
  }
  const std::optional<int> status = waitChild(pid, std::chrono::seconds(20));
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (status != 0) {
    error = fileText(err);
    return {};
  }
  Rows rows;
  std::istringstream lines(fileText(out));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream cells(line);
    std::vector<std::string> row;
    for (std::string cell; cells >> cell;) row.push_back(unhex(cell));
    rows.push_back(row);
  }
  return rows;
}

class ExportCSV : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    changeStore([](DB& db) { db.Users.pushBack({"alice", "", false, 1}); });
  }

 private:
  PinnedTimeZone berlin_;  // the times below are written as Berlin sees them
};

Reason reason(std::int64_t id, std::string text, std::string by, std::int64_t at) {
  return Reason{id, std::move(text), std::move(by), at};
}

// Reports whose every field a spreadsheet could misread: formulas, separators, quotes, line
// breaks, umlauts.
DB hostileRegister() {
  DB db;
  Report formula = makeReport(7, "=HYPERLINK(\"http://x\";\"klick\")", kStatusReported);
  formula.ReportedBy = "-bert";
  formula.Reasons.pushBack(reason(3, "@SUM(1+1)", "+carl", kReportCreated + 60));
  formula.Reasons.pushBack(reason(4, "zwei\nZeilen; \"zitiert\"", "Jörg", kReportCreated + 120));
  db.Reports.pushBack(formula);
  Report confirmed = makeReport(5, "Müller;Meier\r\nGmbH", kStatusConfirmed);
  confirmed.ConfirmedBy = "\tdora";
  db.Reports.pushBack(confirmed);
  db.Reports.pushBack(makeReport(2, "plain", kStatusReported));
  return db;
}

TEST_F(ExportCSV, ReadsBackThroughPythonsCSVReaderAsStoredWithFormulasDisarmed) {
  changeStore([](DB& db) { db.Reports = hostileRegister().Reports; });
  const Response res = routeAs(app(), "alice", "GET", "/export.csv");
  ASSERT_EQ(res.Status, 200u);
  ASSERT_TRUE(res.body().starts_with("\xEF\xBB\xBF")) << "no byte order mark";
  std::string error;
  const Rows rows = readWithPython(dir(), std::string(res.body()), error);
  ASSERT_TRUE(error.empty()) << error;
  // Stored values, but an apostrophe before each cell that begins like a formula.
  const std::string reasons =
      "'@SUM(1+1) — +carl · 2023-11-14 23:14\n"
      "zwei\nZeilen; \"zitiert\" — Jörg · 2023-11-14 23:15";
  const Rows expected = {
      {"ID", "Name", "Status", "Gemeldet von", "Gemeldet am", "Bestätigt von", "Bestätigt am",
       "Gründe"},
      {"7", "'=HYPERLINK(\"http://x\";\"klick\")", "Gemeldet", "'-bert", "2023-11-14 23:13", "", "",
       reasons},
      {"5", "Müller;Meier\r\nGmbH", "Bestätigt", "alice", "2023-11-14 23:13", "'\tdora",
       "2023-11-15 00:13", ""},
      {"2", "plain", "Gemeldet", "alice", "2023-11-14 23:13", "", "", ""},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << "row " << i;
}

TEST_F(ExportCSV, IsAnAttachmentNamedForTodayThatNoCacheKeeps) {
  for (const char* method : {"GET", "HEAD"}) {
    const Response res = routeAs(app(), "alice", method, "/export.csv");
    EXPECT_EQ(res.Status, 200u) << method;
    EXPECT_EQ(responseHeader(res, "Content-Type"), "text/csv; charset=utf-8") << method;
    EXPECT_EQ(responseHeader(res, "Content-Disposition"),
              "attachment; filename=\"" + exportFileName(std::time(nullptr)) + "\"")
        << method;
    EXPECT_EQ(responseHeader(res, "Cache-Control"), "no-store") << method;
  }
  // 1782223445 is 23.06.2026 16:04:05 in Berlin; 1767222000 is the first second of 2026 there.
  EXPECT_EQ(exportFileName(1782223445), "pellomar-20260623.csv");
  EXPECT_EQ(exportFileName(1767222000), "pellomar-20260101.csv");
  EXPECT_EQ(exportFileName(1767221999), "pellomar-20251231.csv");
}

// A confirmation is shown only with the status "Bestätigt", as on the dashboard; an empty
// register is its header row alone.
TEST_F(ExportCSV, ConfirmationCellsStayEmptyUnlessConfirmed) {
  DB db;
  Report odd = makeReport(1, "x", "unbekannt");
  odd.ConfirmedBy = "bob";
  odd.ConfirmedAt = kReportConfirmed;
  db.Reports.pushBack(odd);
  EXPECT_TRUE(exportCSV(db).ends_with("\r\n1;x;Bestätigt;alice;2023-11-14 23:13;;;\r\n"))
      << exportCSV(db);
  EXPECT_EQ(exportCSV(DB{}),
            "\xEF\xBB\xBFID;Name;Status;Gemeldet von;Gemeldet am;Bestätigt von;Bestätigt "
            "am;Gründe\r\n");
}

}  // namespace
