// Micro-benchmarks of the hot pieces, on the fixture store.
#include <benchmark/benchmark.h>

#include "auth/password.h"
#include "fixture.h"
#include "pages/public_list.h"
#include "store/data_file.h"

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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SerializeFixture)->Unit(benchmark::kMicrosecond);

void BM_ParseFixture(benchmark::State& state) {
  const std::string text = serializeDB(fixture());
  for (auto _ : state) benchmark::DoNotOptimize(parseDB(text).ok());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseFixture)->Unit(benchmark::kMicrosecond);

void BM_RenderPublic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(renderPublicList(fixture(), ""));
}
BENCHMARK(BM_RenderPublic)->Unit(benchmark::kMicrosecond);

void BM_RenderPublicSearch(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(renderPublicList(fixture(), "treffer"));
}
BENCHMARK(BM_RenderPublicSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
