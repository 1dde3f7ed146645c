#include "support/store_fixture.h"

#include <cstdlib>
#include <mutex>

#include "server/session_cookie.h"
#include "store/db.h"

namespace {

std::filesystem::path awayFrom(const std::filesystem::path& dir) {
  return dir.string() + "-away";
}

}  // namespace

void StoreTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellomar-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  sessionCookie = {"session", "test-secret-key"};
  ASSERT_TRUE(loadDB(dataFile()).ok());
}

void StoreTest::TearDown() {
  {
    std::lock_guard lock(dbMu);
    db = DB{};
    publishChange();
  }
  std::error_code ignored;
  bringDirectoryBack();
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

void StoreTest::takeDirectoryAway() { std::filesystem::rename(dir_, awayFrom(dir_)); }

void StoreTest::bringDirectoryBack() {
  if (std::filesystem::exists(awayFrom(dir_))) std::filesystem::rename(awayFrom(dir_), dir_);
}
