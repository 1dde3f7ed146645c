#include "support/store_fixture.h"

#include <cstdlib>

namespace {

std::filesystem::path awayFrom(const std::filesystem::path& dir) { return dir.string() + "-away"; }

}  // namespace

void DataFileTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellomar-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  ASSERT_TRUE(store().load(dataFile()).ok());
}

void DataFileTest::TearDown() {
  std::error_code ignored;
  bringDirectoryBack();
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

void DataFileTest::takeDirectoryAway() { std::filesystem::rename(dir_, awayFrom(dir_)); }

void DataFileTest::bringDirectoryBack() {
  if (std::filesystem::exists(awayFrom(dir_))) std::filesystem::rename(awayFrom(dir_), dir_);
}

void DataFileTest::changeStore(const std::function<void(DB&)>& change) {
  const Error saved = store().apply([&change](Draft& draft) { change(draft.write()); });
  ASSERT_TRUE(saved.ok()) << saved.text();
}

void PacedAtOnceClock::sleepUntil(Mutex& held, Clock::time_point at, const std::stop_token& stop) {
  const Clock::time_point now = this->now();
  if (at - now > SavePacer::kGap)
    return SaverClock::sleepUntil(held, at - Clock::duration(ahead_), stop);
  if (at > now) ahead_ += (at - now).count();
}
