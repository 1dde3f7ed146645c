// Micro-benchmarks of the hot pieces, on the fixture store.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/password.h"
#include "fixture.h"
#include "pages/app.h"
#include "pages/dashboard.h"
#include "pages/public_list.h"
#include "server/content_coding.h"
#include "store/data_file.h"
#include "store/data_file_writer.h"
#include "store/report_names.h"
#include "store/store.h"

// Benchmarks are named BM_ as Google Benchmark's own are.
// NOLINTBEGIN(readability-identifier-naming)
namespace {

const DB& fixture() {
  static const DB data = makeFixture();
  return data;
}

void BM_HashPassword(benchmark::State& state) {
  const std::string salt(16, 's');
  for (auto _ : state) benchmark::DoNotOptimize(hashPassword("pass-1-Geheim", salt));
}
BENCHMARK(BM_HashPassword);

void BM_SerializeFixture(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = serializeDB(fixture());
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SerializeFixture)->Unit(benchmark::kMicrosecond);

// The save after a change, with every other element's text kept from the save before: a login
// (one audit entry at the front, the oldest dropped) or a new report (the report and its audit
// entry). The same change, kChanges times, passes every size of the lists' first chunks without
// growing the store much. Entries of one second are equal, as logins of one user are under load.
constexpr benchmark::IterationCount kChanges = 640;

void saveAfter(benchmark::State& state, bool report) {
  DB data = fixture();
  DataFileWriter writer;
  const auto size = [](std::span<const std::string_view> pieces) {
    std::size_t n = 0;
    for (std::string_view piece : pieces) n += piece.size();
    return n;
  };
  std::size_t bytes = size(writer.serialize(data));
  std::int64_t id = data.NextID;
  for (auto _ : state) {
    state.PauseTiming();
    if (report) {
      Report added;
      added.ID = id++;
      added.Name = "neu." + std::to_string(added.ID);
      added.ReportedBy = "user3";
      added.CreatedAt = 1780000000;
      data.Reports.pushFront(std::move(added));
    }
    data.Audit.pushFront(
        AuditEntry{1780000000, "user3", report ? "report_create" : "login", "Erfolg", "127.0.0.1"});
    data.Audit.truncate(data.Audit.size() - 1);
    state.ResumeTiming();
    const std::span<const std::string_view> text = writer.serialize(data);
    bytes = size(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
void BM_SaveTextAfterALogin(benchmark::State& state) { saveAfter(state, false); }
BENCHMARK(BM_SaveTextAfterALogin)->Unit(benchmark::kMicrosecond)->Iterations(kChanges);
void BM_SaveTextAfterAReport(benchmark::State& state) { saveAfter(state, true); }
BENCHMARK(BM_SaveTextAfterAReport)->Unit(benchmark::kMicrosecond)->Iterations(kChanges);

// The duplicate check of a new report against the fixture's 1000 and those added before it,
// each check right after a report: the list's first chunk is new. kChanges of them, as above.
void BM_DuplicateCheck(benchmark::State& state) {
  List<Report> reports = fixture().Reports;
  ReportNames names;
  Report added;
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    added.Name = "neu.gemeldet." + std::to_string(++n);
    reports.pushFront(added);
    state.ResumeTiming();
    benchmark::DoNotOptimize(names.contains(reports, "noch.nicht.gemeldet"));
  }
}
BENCHMARK(BM_DuplicateCheck)->Unit(benchmark::kMicrosecond)->Iterations(kChanges);

void BM_ParseFixture(benchmark::State& state) {
  const std::string text = serializeDB(fixture());
  for (auto _ : state) benchmark::DoNotOptimize(parseDB(text).ok());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseFixture)->Unit(benchmark::kMicrosecond);

// The server's objects, with a store that has no data file, so changes stay in memory at no disk
// cost.
App& benchApp() {
  static App app({"session", "bench-key"});
  return app;
}

// GET /public as served from the store holding the fixture. With afterChange, one report changes
// before each request, so the page is made afresh around the rows kept for the others.
Request publicRequest(std::string_view q) {
  (void)benchApp().Store.apply([](Draft& draft) { draft.write() = fixture(); });
  Request req;
  req.Method = "GET";
  req.Path = "/public";
  if (!q.empty()) req.QueryParams.push_back({"q", std::string(q)});
  return req;
}

// Keeps the answer a handler sends at once, as the server's loop does with a page's.
class KeptAnswer final : public ReplyTarget {
 public:
  void answer(Response res, std::shared_ptr<ReplyTarget> /*self*/) override {
    kept_ = std::move(res);
  }
  void resume(std::function<void()> step) override { step(); }
  Response& kept() { return kept_; }

 private:
  Response kept_;
};

Response publicPageFor(Request& req) {
  static const auto target = std::make_shared<KeptAnswer>();
  handlePublic(benchApp(), req, Reply(target));
  return std::move(target->kept());
}

void servePublic(benchmark::State& state, std::string_view q, bool afterChange) {
  Request req = publicRequest(q);
  std::int64_t confirmedAt = 0;
  for (auto _ : state) {
    if (afterChange) {
      (void)benchApp().Store.apply([&](Draft& draft) {
        draft.write().Reports.update(0,
                                     [&](Report& report) { report.ConfirmedAt = ++confirmedAt; });
      });
    }
    benchmark::DoNotOptimize(publicPageFor(req).Body);
  }
}

void BM_PublicPage(benchmark::State& state) { servePublic(state, "", false); }
BENCHMARK(BM_PublicPage)->Unit(benchmark::kMicrosecond);

void BM_PublicPageAfterAChange(benchmark::State& state) { servePublic(state, "", true); }
BENCHMARK(BM_PublicPageAfterAChange)->Unit(benchmark::kMicrosecond);

void BM_PublicSearch(benchmark::State& state) { servePublic(state, "treffer", false); }
BENCHMARK(BM_PublicSearch)->Unit(benchmark::kMicrosecond);

// The admin's dashboard for the whole fixture: every row rendered from the records, as for the
// first request after a change.
std::string renderFixtureDashboard() {
  DashboardData data;
  data.User = "user3";
  data.IsAdmin = true;
  data.Now = 1780000000;
  std::vector<ReportRowHTML> rows;
  for (const Report& report : fixture().Reports) rows.push_back(renderReportRow(report, true));
  std::vector<const ReportRowHTML*> pointers;
  for (const ReportRowHTML& row : rows) pointers.push_back(&row);
  return renderDashboard(data, pointers);
}

void BM_RenderDashboard(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(renderFixtureDashboard());
}
BENCHMARK(BM_RenderDashboard)->Unit(benchmark::kMicrosecond);

// The same page from rows made ahead, as for every later request on the same snapshot.
void BM_RenderDashboardFromRows(benchmark::State& state) {
  std::vector<ReportRowHTML> rows;
  for (const Report& report : fixture().Reports) rows.push_back(renderReportRow(report, true));
  std::vector<const ReportRowHTML*> pointers;
  for (const ReportRowHTML& row : rows) pointers.push_back(&row);
  DashboardData data;
  data.User = "user3";
  data.IsAdmin = true;
  data.Now = 1780000000;
  for (auto _ : state) benchmark::DoNotOptimize(renderDashboard(data, pointers));
}
BENCHMARK(BM_RenderDashboardFromRows)->Unit(benchmark::kMicrosecond);

// A fresh answer's coding, paid once per snapshot and viewer (dashboard) or per report list
// (/public) by the first request that asks for it; the counter "wire" is the coded size over the
// identity size.
void encodePage(benchmark::State& state, const std::string& page, Coding coding) {
  std::size_t coded = 0;
  for (auto _ : state) {
    const Result<std::string> out = compress(page, coding);
    coded = out.ok() ? out.value().size() : 0;
    benchmark::DoNotOptimize(coded);
  }
  state.counters["wire"] = static_cast<double>(coded) / static_cast<double>(page.size());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

std::string fixturePublic() {
  Request req = publicRequest("");
  return std::string(publicPageFor(req).body());
}

void BM_GzipDashboard(benchmark::State& state) {
  encodePage(state, renderFixtureDashboard(), Coding::Gzip);
}
BENCHMARK(BM_GzipDashboard)->Unit(benchmark::kMillisecond);

void BM_BrotliDashboard(benchmark::State& state) {
  encodePage(state, renderFixtureDashboard(), Coding::Brotli);
}
BENCHMARK(BM_BrotliDashboard)->Unit(benchmark::kMillisecond);

void BM_GzipPublic(benchmark::State& state) { encodePage(state, fixturePublic(), Coding::Gzip); }
BENCHMARK(BM_GzipPublic)->Unit(benchmark::kMicrosecond);

void BM_BrotliPublic(benchmark::State& state) {
  encodePage(state, fixturePublic(), Coding::Brotli);
}
BENCHMARK(BM_BrotliPublic)->Unit(benchmark::kMicrosecond);

}  // namespace
// NOLINTEND(readability-identifier-naming)

BENCHMARK_MAIN();
