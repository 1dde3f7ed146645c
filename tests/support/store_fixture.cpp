#include "support/store_fixture.h"

#include <cstdlib>
#include <mutex>

#include "config.h"
#include "server/session_cookie.h"
#include "store/db.h"

void StoreTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellomar-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  dataFile = (dir_ / "data.json").string();
  sessionCookie = {"session", "test-secret-key"};
  setupInfo = {};
  std::lock_guard lock(dbMu);
  db = DB{};
  publishChange();
}

void StoreTest::TearDown() {
  {
    std::lock_guard lock(dbMu);
    db = DB{};
    publishChange();
  }
  std::error_code ignored;
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(dir_, ignored);
}
