/*
 * Gives each test the program-wide store, loaded from a data file in a new directory, and empties
 * it again afterwards. As programStore() is shared by the tests of one process, changes go through
 * changeStore(), which also saves them.
 */
#include "support/store_fixture.h"

#include <cstdlib>

#include "server/session_cookie.h"
#include "store/store.h"

namespace {

std::filesystem::path awayFrom(const std::filesystem::path& dir) { return dir.string() + "-away"; }

}  // namespace

void StoreTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellomar-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  sessionCookie = {"session", "test-secret-key"};
  ASSERT_TRUE(programStore().load(dataFile()).ok());
}

void StoreTest::TearDown() {
  // The store outlives the fixture, so its records are cleared here, while the directory to save
  // into still exists.
  changeStore([](DB& db) { db = DB{}; });
  std::error_code ignored;
  bringDirectoryBack();
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(dir_, ignored);
}

void StoreTest::takeDirectoryAway() { std::filesystem::rename(dir_, awayFrom(dir_)); }

void StoreTest::bringDirectoryBack() {
  // Does nothing when the directory was never moved.
  if (std::filesystem::exists(awayFrom(dir_))) std::filesystem::rename(awayFrom(dir_), dir_);
}

void changeStore(const std::function<void(DB&)>& change) {
  const Error saved = programStore().apply([&change](Draft& draft) { change(draft.write()); });
  ASSERT_TRUE(saved.ok()) << saved.text();
}
