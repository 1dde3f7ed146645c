#include "pages/export_csv.h"

#include <ctime>
#include <memory>
#include <string_view>

#include "pages/app.h"
#include "store/store.h"
#include "text/csv.h"
#include "text/time_format.h"

namespace {

// A local time in format, as strftime writes it; the formats here are short.
std::string localText(std::int64_t unixSeconds, const char* format) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  return {text, std::strftime(text, sizeof text, format, &local)};
}

// The form spreadsheets take for a date and time in every locale.
std::string cellTime(std::int64_t unixSeconds) { return localText(unixSeconds, "%Y-%m-%d %H:%M"); }

std::string reasonLines(const Report& report) {
  std::string lines;
  for (const Reason& reason : report.Reasons) {
    if (!lines.empty()) lines += '\n';
    lines += reason.Text;
    lines += " — ";
    lines += reason.AddedBy;
    lines += " · ";
    lines += cellTime(reason.AddedAt);
  }
  return lines;
}

}  // namespace

std::string exportCSV(const DB& db) {
  CSVWriter csv;
  for (const std::string_view title : {"ID", "Name", "Status", "Gemeldet von", "Gemeldet am",
                                       "Bestätigt von", "Bestätigt am", "Gründe"}) {
    csv.cell(title);
  }
  csv.endRow();
  for (const Report& report : db.Reports) {
    // As the dashboard shows them: any status but "Gemeldet" as confirmed, the confirmation
    // only for exactly "Bestätigt".
    const bool confirmed = report.Status == kStatusConfirmed;
    csv.cell(std::to_string(report.ID));
    csv.cell(report.Name);
    csv.cell(report.Status == kStatusReported ? kStatusReported : kStatusConfirmed);
    csv.cell(report.ReportedBy);
    csv.cell(cellTime(report.CreatedAt));
    csv.cell(confirmed ? std::string_view(report.ConfirmedBy) : std::string_view());
    csv.cell(confirmed ? cellTime(report.ConfirmedAt) : std::string());
    csv.cell(reasonLines(report));
    csv.endRow();
  }
  return std::move(csv).take();
}

std::string exportFileName(std::int64_t now) {
  return "pellomar-" + localText(now, "%Y%m%d") + ".csv";
}

Response handleExportCSV(App& app, Request&) {
  Response res;
  res.Headers.push_back({"Content-Type", "text/csv; charset=utf-8"});
  res.Headers.push_back(
      {"Content-Disposition", "attachment; filename=\"" + exportFileName(nowUnix()) + "\""});
  res.Body = std::make_shared<const std::string>(exportCSV(*app.Store.snapshot()));
  return res;
}
