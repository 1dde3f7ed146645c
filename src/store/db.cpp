// The program-wide store, its lock, and the file work of loading and saving it.
#include "store/db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "config.h"
#include "store/atomic_shared.h"
#include "store/data_file.h"

std::mutex dbMu;
DB db;

namespace {

// Replaced at every change, under dbMu; read by anyone without it.
AtomicShared<const DB> snapshot{std::make_shared<const DB>()};
ChangeID lastChange = 0;  // guarded by dbMu

// One caller of saveDB, waiting for a save that holds its change.
struct Waiter {
  ChangeID upTo = 0;
  bool done = false;
  Error result;
  std::condition_variable wake;
};

// Group commit: callers queue in arrival order; the first in the queue saves the state as of
// the start of its save for everyone whose change that holds, then hands the turn to the first
// still waiting. No thread of its own, so nothing saves while nobody waits.
std::mutex saveMu;
std::deque<Waiter*> waiting;    // guarded by saveMu
ChangeID savedUpTo = 0;         // guarded by saveMu: the changes held by the last save that ended
Error lastSaveResult;           // guarded by saveMu
// Keeps the bytes of the last save, and each record's text in them: most of the file is unchanged
// from one save to the next.
DataFileWriter fileWriter;  // used by the one caller whose turn it is to save

constexpr int kCreateAttempts = 100;

// The platform's text for errno, with the operation and path in front.
Error fileError(std::string_view op, const std::string& path, int errnum) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(errnum);
  return Error::fail(std::move(text));
}

std::string directoryOf(const std::string& file) {
  std::string dir = std::filesystem::path(file).parent_path().string();
  return dir.empty() ? "." : dir;
}

// Ten random decimal digits. Uniqueness comes from O_EXCL, so a plain engine is enough.
std::string randomDigits() {
  static std::mt19937_64 engine{std::random_device{}()};  // used by one save at a time
  std::string digits = std::to_string(engine() % 10'000'000'000ULL);
  return std::string(10 - digits.size(), '0') + digits;
}

struct TempFile {
  int fd = -1;
  std::string path;
};

// A new owner-only file beside the data file; O_EXCL never opens one that already exists.
Result<TempFile> createTemp(const std::string& dir) {
  int err = EEXIST;
  std::string path;
  for (int attempt = 0; attempt < kCreateAttempts && err == EEXIST; ++attempt) {
    path = dir + "/dbtmp-" + randomDigits() + ".json";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile{fd, path};
    err = errno;
  }
  return fileError("open", path, err);
}

Error writeAll(int fd, const std::string& path, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("write", path, errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Without this the rename itself may be lost on a power failure even though the file's data is
// on disk. File systems that cannot sync a directory say EINVAL; nothing more can be done there.
Error syncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fileError("open", dir, errno);
  const int rc = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (rc != 0 && err != EINVAL) return fileError("sync", dir, err);
  return {};
}

// Through a temporary file and a rename, so the data file is always either the old or the new
// complete content. The temporary file is synced before the rename: otherwise a crash could
// leave the new name pointing at an empty or partial file.
Error writeDataFile(std::string_view bytes) {
  const std::string dir = directoryOf(dataFile);
  Result<TempFile> created = createTemp(dir);
  if (!created.ok()) return created.error();
  const TempFile& tmp = created.value();

  Error err = writeAll(tmp.fd, tmp.path, bytes);
  if (err.ok() && ::fsync(tmp.fd) != 0) err = fileError("sync", tmp.path, errno);
  ::close(tmp.fd);  // after a successful sync a close error tells nothing new
  if (err.ok() && ::rename(tmp.path.c_str(), dataFile.c_str()) != 0) {
    err = fileError("rename", tmp.path, errno);
  }
  if (!err.ok()) {
    ::unlink(tmp.path.c_str());
    return err;
  }
  return syncDirectory(dir);
}

Result<std::string> readFile(int fd, const std::string& path) {
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fileError("read", path, errno);
    }
    if (n == 0) return text;
    text.append(buf, static_cast<std::size_t>(n));
  }
}

bool isTempFileName(std::string_view name) {
  constexpr std::string_view kPrefix = "dbtmp-";
  constexpr std::string_view kSuffix = ".json";
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  const std::string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return !digits.empty() &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A process killed during a save leaves its temporary file; each is as large as the data file and
// nothing else would ever remove it. Failures here only mean the litter stays.
void removeStaleTempFiles() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directoryOf(dataFile), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (isTempFileName(it->path().filename().string())) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

// A file written without the counters, or edited by hand, could otherwise hand out an ID that a
// record already has.
void raiseCounters(DB& d) {
  for (const Report& report : d.Reports) {
    d.NextID = std::max(d.NextID, report.ID + 1);
    for (const Reason& reason : report.Reasons)
      d.NextRID = std::max(d.NextRID, reason.ID + 1);
  }
}

void publish() { snapshot.store(std::make_shared<const DB>(db)); }

// The whole of db as of now to the data file. Called by one caller at a time, without a lock.
Error saveNow(ChangeID& covered) {
  std::shared_ptr<const DB> state;
  {
    std::lock_guard lock(dbMu);
    state = snapshot.load();
    covered = lastChange;
  }
  try {
    return writeDataFile(fileWriter.serialize(*state));
  } catch (const std::exception& e) {
    // Out of memory, at worst: the queue must go on whatever happened.
    return Error::fail(e.what());
  }
}

}  // namespace

Error loadDB() {
  std::unique_lock lock(dbMu);
  removeStaleTempFiles();
  const int fd = ::open(dataFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err != ENOENT) return fileError("open", dataFile, err);
    db = DB{};
    const ChangeID created = publishChange();
    lock.unlock();
    return saveDB(created);
  }
  Result<std::string> text = readFile(fd, dataFile);
  ::close(fd);
  if (!text.ok()) return text.error();
  Result<DB> parsed = parseDB(text.value());
  if (!parsed.ok()) return parsed.error();
  db = std::move(parsed.value());
  raiseCounters(db);
  publish();
  return {};
}

ChangeID publishChange() {
  publish();
  return ++lastChange;
}

Error saveDB(ChangeID upTo) {
  Waiter self;
  self.upTo = upTo;
  std::unique_lock lock(saveMu);
  // Already written by a save that ended before this caller came.
  if (upTo <= savedUpTo) return lastSaveResult;
  waiting.push_back(&self);
  self.wake.wait(lock, [&self] { return self.done || waiting.front() == &self; });
  if (self.done) return std::move(self.result);

  lock.unlock();
  ChangeID covered = 0;
  const Error result = saveNow(covered);
  lock.lock();
  savedUpTo = covered;
  lastSaveResult = result;
  for (auto it = waiting.begin(); it != waiting.end();) {
    Waiter& w = **it;
    if (w.upTo > covered) {
      ++it;
      continue;
    }
    w.done = true;
    w.result = result;
    w.wake.notify_one();
    it = waiting.erase(it);
  }
  std::erase(waiting, &self);  // covered by its own save in any case; never left queued
  if (!waiting.empty()) waiting.front()->wake.notify_one();
  return result;
}

std::shared_ptr<const DB> dbSnapshot() { return snapshot.load(); }
