#include "store/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/data_file.h"
#include "store/data_file_writer.h"
#include "support/store_fixture.h"

namespace fs = std::filesystem;

namespace {

// Empty lists are written as null here, and both counters start at 1. Loading a bare {} instead
// gives counters of 0, as RaisesCountersAboveEveryIDPresent shows.
constexpr std::string_view kFreshFile =
    "{\n  \"users\": null,\n  \"reports\": null,\n  \"audit\": null,\n"
    "  \"next_id\": 1,\n  \"next_rid\": 1\n}\n";

// A file as this system writes it: after loading, a save must give back the same bytes.
constexpr std::string_view kWrittenFile = R"json({
  "users": [
    {
      "username": "anna",
      "password_hash": "pbkdf2$x",
      "is_admin": true,
      "created_at": 1700000000
    }
  ],
  "reports": [
    {
      "id": 4,
      "name": "Jörg \u003cadmin\u003e \u0026 co\n\u2028\"x\"",
      "status": "Bestätigt",
      "reported_by": "anna",
      "confirmed_by": "bert",
      "created_at": 1700000100,
      "confirmed_at": 1700000200,
      "reasons": [
        {
          "id": 2,
          "text": "spam\t\u0001",
          "added_by": "anna",
          "added_at": 1700000101
        }
      ]
    },
    {
      "id": 3,
      "name": "b",
      "status": "Gemeldet",
      "reported_by": "bert",
      "confirmed_by": "",
      "created_at": 1700000050,
      "confirmed_at": 0,
      "reasons": []
    },
    {
      "id": 1,
      "name": "a",
      "status": "Gemeldet",
      "reported_by": "bert",
      "confirmed_by": "",
      "created_at": 1700000010,
      "confirmed_at": 0,
      "reasons": null
    }
  ],
  "audit": [],
  "next_id": 5,
  "next_rid": 3
}
)json";

// A file that cannot be opened reads as no bytes, not as an error, so a missing file shows up as a
// failed comparison in the caller.
std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, std::string_view bytes) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the caller goes on to load it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Goes by the prefix alone, which is looser than the ten-digit form that loading removes, so a
// leftover with any other ending is reported too.
std::vector<std::string> tempFilesIn(const fs::path& dir) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("dbtmp-")) found.push_back(name);
  }
  return found;
}

// Applies change to store and saves it, as the store's operations do.
Error changeAndSave(
    Store& store, const std::function<void(DB&)>& change = [](DB&) {}) {
  return store.apply([&change](Draft& draft) { change(draft.write()); });
}

// The mask drops the set-ID and sticky bits, so callers compare the nine read, write and execute
// bits only.
fs::perms permsOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Root passes permission checks, so cases that depend on EACCES cannot fail as expected under it.
bool runningAsRoot() { return ::geteuid() == 0; }

User user(std::string name) {
  User u;
  u.Username = std::move(name);
  return u;
}

class LoadDBTest : public StoreTest {};

TEST_F(LoadDBTest, CreatesAFreshOwnerOnlyFileWhenNoneExists) {
  fs::remove(dataFile());
  ASSERT_TRUE(store().load(dataFile()).ok());
  EXPECT_EQ(readBytes(dataFile()), kFreshFile);
  EXPECT_EQ(permsOf(dataFile()), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(tempFilesIn(dir()).empty());
  EXPECT_TRUE(*store().snapshot() == DB{});
  const std::shared_ptr<const DB> held = store().snapshot();
  const DB& db = *held;
  EXPECT_TRUE(db == DB{});
}

TEST_F(LoadDBTest, SavingWhatWasLoadedGivesTheSameBytes) {
  writeBytes(dataFile(), kWrittenFile);
  ASSERT_TRUE(store().load(dataFile()).ok());
  DB loaded;
  {
    const std::shared_ptr<const DB> held = store().snapshot();
    const DB& db = *held;
    loaded = db;
  }
  EXPECT_EQ(loaded.Reports.at(0).Name, "Jörg <admin> & co\n\u2028\"x\"");
  EXPECT_TRUE(*store().snapshot() == loaded);
  ASSERT_TRUE(changeAndSave(store()).ok());
  EXPECT_EQ(readBytes(dataFile()), kWrittenFile);
}

TEST_F(LoadDBTest, RemovesTemporaryFilesAnInterruptedSaveLeft) {
  writeBytes(dataFile(), kWrittenFile);
  writeBytes((dir() / "dbtmp-0123456789.json").string(), "{\"users\": [");
  // Not of the form a save makes (ten digits), so perhaps somebody's file.
  const char* const kept[] = {"dbtmp-7.json", "dbtmp-.json", "dbtmp-12a.json", "dbtmp-1.json.bak",
                              "notes.txt"};
  for (const char* name : kept) writeBytes((dir() / name).string(), "keep");
  ASSERT_TRUE(store().load(dataFile()).ok());
  EXPECT_FALSE(fs::exists(dir() / "dbtmp-0123456789.json"));
  for (const char* name : kept) EXPECT_TRUE(fs::exists(dir() / name)) << name;
  EXPECT_EQ(readBytes(dataFile()), kWrittenFile);
}

// A data file named like a temporary file is still the data file.
TEST_F(LoadDBTest, DataFileNamedLikeATemporaryFileIsKept) {
  for (const char* name : {"dbtmp-42.json", "dbtmp-0000000042.json"}) {
    const std::string file = (dir() / name).string();
    writeBytes(file, kWrittenFile);
    for (int start = 0; start < 2; ++start) {
      ASSERT_TRUE(store().load(file).ok()) << name;
      ASSERT_TRUE(changeAndSave(store()).ok()) << name;
      EXPECT_EQ(readBytes(file), kWrittenFile) << name << ", start " << start;
    }
  }
}

struct CounterCase {
  const char* name;
  std::string file;
  std::int64_t nextID;
  std::int64_t nextRID;
};

TEST_F(LoadDBTest, RaisesCountersAboveEveryIDPresent) {
  constexpr std::string_view kRecords =
      R"("reports":[{"id":3,"reasons":[{"id":9}]},{"id":7,"reasons":[{"id":4}]},{"id":5}])";
  const CounterCase cases[] = {
      {"counters missing", "{" + std::string(kRecords) + "}", 8, 10},
      {"counters below the IDs", R"({"next_id":7,"next_rid":2,)" + std::string(kRecords) + "}", 8,
       10},
      {"counters above the IDs kept",
       R"({"next_id":20,"next_rid":30,)" + std::string(kRecords) + "}", 20, 30},
      {"no records, no counters", "{}", 0, 0},
      {"negative counters", R"({"next_id":-5,"next_rid":-9223372036854775808})", 0, 0},
      {"IDs at the end of the range",
       R"({"reports":[{"id":9223372036854775807,"reasons":[{"id":9223372036854775807}]}]})",
       std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
  };
  for (const CounterCase& c : cases) {
    writeBytes(dataFile(), c.file);
    ASSERT_TRUE(store().load(dataFile()).ok()) << c.name;
    {
      const std::shared_ptr<const DB> held = store().snapshot();
      const DB& db = *held;
      EXPECT_EQ(db.NextID, c.nextID) << c.name;
      EXPECT_EQ(db.NextRID, c.nextRID) << c.name;
    }
    EXPECT_EQ(store().snapshot()->NextID, c.nextID) << c.name;
    EXPECT_EQ(store().snapshot()->NextRID, c.nextRID) << c.name;
  }
}

struct LoadErrorCase {
  const char* name;
  std::function<std::string(const fs::path& dir)> prepare;  // the data file's path
  std::string error;                                        // part of the error text
};

TEST_F(LoadDBTest, ReturnsErrorsAndLeavesTheStoreAlone) {
  std::vector<LoadErrorCase> cases = {
      {"empty file",
       [](const fs::path& d) {
         writeBytes(d / "empty.json", "");
         return (d / "empty.json").string();
       },
       ""},
      {"invalid JSON",
       [](const fs::path& d) {
         writeBytes(d / "bad.json", "{\"users\": [}");
         return (d / "bad.json").string();
       },
       ""},
      {"wrong type",
       [](const fs::path& d) {
         writeBytes(d / "type.json", "{\"next_id\": \"1\"}");
         return (d / "type.json").string();
       },
       "next_id"},
      {"a directory",
       [](const fs::path& d) {
         fs::create_directory(d / "dir.json");
         return (d / "dir.json").string();
       },
       "ist keine reguläre Datei"},
      // Opened as a file, a FIFO would hang the start until some writer came.
      {"a FIFO",
       [](const fs::path& d) {
         EXPECT_EQ(::mkfifo((d / "fifo.json").c_str(), 0600), 0);
         return (d / "fifo.json").string();
       },
       "ist keine reguläre Datei"},
      {"a FIFO as lock file",
       [](const fs::path& d) {
         EXPECT_EQ(::mkfifo((d / "locked.json.lock").c_str(), 0600), 0);
         return (d / "locked.json").string();
       },
       "Sperrdatei"},
      {"a link as lock file",
       [](const fs::path& d) {
         writeBytes(d / "elsewhere", "");
         fs::create_symlink(d / "elsewhere", d / "linked.json.lock");
         return (d / "linked.json").string();
       },
       std::strerror(ELOOP)},
      {"missing directory: the lock file cannot be made",
       [](const fs::path& d) { return (d / "gone" / "data.json").string(); },
       std::strerror(ENOENT)},
  };
  if (!runningAsRoot()) {
    cases.push_back({"unreadable",
                     [](const fs::path& d) {
                       writeBytes(d / "secret.json", "{}");
                       fs::permissions(d / "secret.json", fs::perms::none);
                       return (d / "secret.json").string();
                     },
                     std::strerror(EACCES)});
  }
  for (const LoadErrorCase& c : cases) {
    changeStore([](DB& db) {
      db = DB{};
      db.Users.pushBack(user("kept"));
    });
    const Error err = store().load(c.prepare(dir()));
    ASSERT_FALSE(err.ok()) << c.name;
    EXPECT_FALSE(err.text().empty()) << c.name;
    EXPECT_NE(err.text().find(c.error), std::string::npos) << c.name << ": " << err.text();
    const std::shared_ptr<const DB> held = store().snapshot();
    const DB& db = *held;
    EXPECT_EQ(db.Users.size(), 1u) << c.name;
  }
}

// Each way a save can fail: break it, save a change, mend it, save again.
struct SaveFailure {
  const char* name;
  // breakIt and mend have to cancel out completely, since the next failure in the table uses the
  // same directory and data file.
  std::function<void(const fs::path& dir)> breakIt;
  std::function<void(const fs::path& dir)> mend;
  int errnum;  // its text is in the error
};

class SaveDBTest : public StoreTest {
 protected:
  void expectHarmlessFailure(const SaveFailure& f) {
    const std::string file = dataFile();
    ASSERT_TRUE(changeAndSave(store(),
                              [](DB& db) {
                                db = DB{};
                                db.Users.pushBack(user("old"));
                              })
                    .ok())
        << f.name;
    const std::string before = readBytes(file);

    f.breakIt(dir());
    const Error err = changeAndSave(store(), [](DB& db) { db.Users.pushBack(user("new")); });
    const std::shared_ptr<const DB> seen = store().snapshot();
    f.mend(dir());

    ASSERT_FALSE(err.ok()) << f.name;
    EXPECT_NE(err.text().find(std::strerror(f.errnum)), std::string::npos)
        << f.name << ": " << err.text();
    EXPECT_EQ(readBytes(file), before) << f.name;
    EXPECT_EQ(tempFilesIn(dir()), std::vector<std::string>{}) << f.name;
    EXPECT_EQ(seen->Users.size(), 2u) << f.name << ": readers see the change";

    ASSERT_TRUE(changeAndSave(store()).ok()) << f.name;
    Result<DB> saved = parseDB(readBytes(file));
    ASSERT_TRUE(saved.ok()) << f.name;
    ASSERT_EQ(saved.value().Users.size(), 2u) << f.name;
    EXPECT_EQ(saved.value().Users[1].Username, "new") << f.name;
  }
};

TEST_F(SaveDBTest, FailureKeepsTheOldFileAndTheChangeInMemory) {
  const std::string file = dataFile();
  const std::string aside = file + ".aside";
  // Read before any failure is set up, as both hooks of the size-limit case take it by reference.
  struct rlimit savedLimit {};
  ::getrlimit(RLIMIT_FSIZE, &savedLimit);
  const SaveFailure failures[] = {
      {"directory missing", [this](const fs::path&) { takeDirectoryAway(); },
       [this](const fs::path&) { bringDirectoryBack(); }, ENOENT},
      {"write fails",
       [&](const fs::path&) {
         // Past the size limit write() fails with EFBIG, as on a full disk, also for root.
         ::signal(SIGXFSZ, SIG_IGN);
         // Copying the limits keeps the hard one, so the soft one can be raised again without
         // privileges.
         struct rlimit small = savedLimit;
         // Even the file of an empty store is longer than 16 bytes. The first 16 may still reach
         // the temporary file before the error, so there is a partial file to clean up.
         small.rlim_cur = 16;
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       [&](const fs::path&) {
         ::setrlimit(RLIMIT_FSIZE, &savedLimit);
         ::signal(SIGXFSZ, SIG_DFL);
       },
       EFBIG},
      {"rename fails: the data file became a directory that is not empty",
       [&](const fs::path&) {
         // The original is moved aside, and rename refuses to put a regular file over a directory
         // with EISDIR.
         fs::rename(file, aside);
         fs::create_directories(fs::path(file) / "inside");
       },
       [&](const fs::path&) {
         // The directory has to go first, or moving the original back would fail in the same way.
         fs::remove_all(file);
         fs::rename(aside, file);
       },
       EISDIR},
  };
  for (const SaveFailure& f : failures) expectHarmlessFailure(f);
}

TEST_F(SaveDBTest, FailureInAReadOnlyDirectory) {
  if (runningAsRoot()) GTEST_SKIP() << "root writes into a read-only directory anyway";
  // Creating the temporary file needs write permission on the directory, so the save fails
  // although the data file itself is writable.
  expectHarmlessFailure(
      {"read-only directory",
       [](const fs::path& d) { fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec); },
       [](const fs::path& d) { fs::permissions(d, fs::perms::owner_all); }, EACCES});
}

// A data file given as a link stays a link: saves replace its target, in the target's directory.
TEST_F(SaveDBTest, ALinkedDataFileHasItsTargetReplaced) {
  fs::create_directory(dir() / "real");
  const fs::path target = dir() / "real" / "data.json";
  const fs::path link = dir() / "linked.json";
  fs::create_symlink(target, link);
  ASSERT_TRUE(store().load(link.string()).ok());
  ASSERT_TRUE(changeAndSave(store(), [](DB& db) { db.Users.pushBack(user("anna")); }).ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(readBytes(target.string()).find("anna"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir() / "real" / "data.json.lock"));
}

TEST_F(SaveDBTest, LeavesAnOwnerOnlyFile) {
  writeBytes(dataFile(), kFreshFile);
  fs::permissions(dataFile(),
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(changeAndSave(store()).ok());
  EXPECT_EQ(permsOf(dataFile()), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readBytes(dataFile()), kFreshFile);
  EXPECT_TRUE(tempFilesIn(dir()).empty());
}

TEST_F(SaveDBTest, SnapshotFollowsEachChange) {
  const std::shared_ptr<const DB> fresh = store().snapshot();
  ASSERT_TRUE(changeAndSave(store(), [](DB& db) { db.Users.pushBack(user("anna")); }).ok());
  const std::shared_ptr<const DB> first = store().snapshot();
  ASSERT_TRUE(changeAndSave(store(), [](DB& db) {
                db.Users.update(0, [](User& u) { u.IsAdmin = true; });
                db.Users.pushBack(user("bert"));
              }).ok());
  const std::shared_ptr<const DB> second = store().snapshot();

  EXPECT_TRUE(fresh->Users.empty()) << "an earlier snapshot never changes";
  ASSERT_EQ(first->Users.size(), 1u);
  EXPECT_FALSE(first->Users[0].IsAdmin);
  ASSERT_EQ(second->Users.size(), 2u);
  EXPECT_TRUE(second->Users[0].IsAdmin);
  EXPECT_EQ(serializeDB(*second), readBytes(dataFile()));
}

// Writers that change and save at once, as requests do: each is answered only once the file
// holds its change, and a failing save tells every writer waiting on it.
class ConcurrentSaveTest : public StoreTest {
 protected:
  static constexpr int kWriters = 8;

  // Each writer adds users "w<writer>-<k>" one by one, k < rounds, saving after each, then
  // calls check(name, error) right after its save returned. All writers start together.
  void write(int rounds, const std::function<void(const std::string&, const Error&)>& check) {
    std::latch start(kWriters);
    std::vector<std::jthread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&, w] {
        start.arrive_and_wait();
        for (int k = 0; k < rounds; ++k) {
          const std::string name = "w" + std::to_string(w) + "-" + std::to_string(k);
          check(name, changeAndSave(store(), [&](DB& db) { db.Users.pushBack(user(name)); }));
        }
      });
    }
  }

  bool hasUser(const DB& d, const std::string& name) {
    return std::ranges::find(d.Users, name, &User::Username) != d.Users.end();
  }
};

TEST_F(ConcurrentSaveTest, EverySaveReturnsWithItsChangeInTheFile) {
  const std::string file = dataFile();
  std::mutex failuresMu;
  std::vector<std::string> failures;
  write(20, [&](const std::string& name, const Error& err) {
    // Read before any lock of the store: the save must have ended with the change in the file.
    const Result<DB> stored = parseDB(readBytes(file));
    std::string failure;
    if (!err.ok())
      failure = name + ": " + err.text();
    else if (!stored.ok())
      failure = name + ": " + stored.error().text();
    else if (!hasUser(stored.value(), name))
      failure = name + " is not in the file";
    if (failure.empty()) return;
    std::lock_guard lock(failuresMu);
    failures.push_back(failure);
  });
  EXPECT_EQ(failures, std::vector<std::string>{});
  const Result<DB> stored = parseDB(readBytes(file));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored.value().Users.size(), std::size_t{kWriters} * 20);
  EXPECT_TRUE(stored.value() == *store().snapshot());
}

TEST_F(ConcurrentSaveTest, AFailedSaveReachesEveryWriterAndKeepsEveryChange) {
  const std::string file = dataFile();
  const std::string before = readBytes(file);
  takeDirectoryAway();
  std::atomic<int> failed = 0;
  write(3, [&](const std::string&, const Error& err) {
    if (!err.ok() && err.text().find(std::strerror(ENOENT)) != std::string::npos) ++failed;
  });
  bringDirectoryBack();
  EXPECT_EQ(failed, kWriters * 3) << "every writer is told";
  EXPECT_EQ(readBytes(file), before);
  EXPECT_EQ(store().snapshot()->Users.size(), std::size_t{kWriters} * 3) << "every change stays";

  ASSERT_TRUE(changeAndSave(store()).ok());
  const Result<DB> stored = parseDB(readBytes(file));
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(stored.value().Users.size(), std::size_t{kWriters} * 3);
}

}  // namespace
