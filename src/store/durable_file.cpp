#include "store/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "write_all.h"

namespace {

constexpr int kCreateAttempts = 100;
constexpr std::string_view kTempPrefix = "dbtmp-";
constexpr std::string_view kTempSuffix = ".json";
constexpr std::size_t kTempDigits = 10;

// The platform's text for errnum, with the operation and path in front.
Error fileError(std::string_view op, const std::string& path, int errnum) {
  return Error::fail(std::string(op) + ' ' + path + ": " + std::strerror(errnum));
}

std::string directoryOf(const std::string& file) {
  std::string dir = std::filesystem::path(file).parent_path().string();
  return dir.empty() ? "." : dir;
}

// kTempDigits random decimal digits. Uniqueness comes from O_EXCL, so a plain engine is enough.
std::string randomDigits() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::string digits = std::to_string(engine() % 10'000'000'000ULL);
  return std::string(kTempDigits - digits.size(), '0') + digits;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Closes a file that a save replaced on a thread of its own: its last close frees its blocks and
// takes about as long as writing it, and no answer needs to wait for that. With many closes under
// way (a disk slower than the closes), or without a thread, the caller closes it. Nothing for -1.
void closeAside(int fd) noexcept {
  constexpr int kMostUnderWay = 16;
  static std::atomic<int> underWay = 0;
  if (fd < 0) return;
  if (underWay.fetch_add(1) < kMostUnderWay) {
    try {
      static boost::asio::thread_pool closer(1);
      boost::asio::post(closer, [fd] {
        ::close(fd);
        --underWay;
      });
      return;
    } catch (const std::exception&) {
      // No thread to be had: closed here.
    }
  }
  --underWay;
  ::close(fd);
}

class SystemFileOps final : public FileOps {
 public:
  // The lock is taken before the first byte, and the file counts as had only while path still
  // names it: otherwise a clean-up elsewhere got it first and has removed it, or is about to,
  // and another name is tried.
  int create(const std::string& path, int& fd) override {
    const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created < 0) return errno;
    if (::flock(created, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(created);
      if (err == EWOULDBLOCK) return EEXIST;  // the clean-up holding it removes it
      ::unlink(path.c_str());
      return err;
    }
    struct stat opened {};
    struct stat named {};
    if (::fstat(created, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 ||
        !sameFile(opened, named)) {
      ::close(created);
      return EEXIST;
    }
    fd = created;
    return 0;
  }

  int write(int fd, std::span<const std::string_view> pieces) override {
    return writeAll(fd, pieces);
  }

  int sync(int fd) override { return ::fsync(fd) == 0 ? 0 : errno; }
  int close(int fd) override { return ::close(fd) == 0 ? 0 : errno; }

  // The replaced file is held open over the rename and the directory's sync, and then closed aside:
  // its last close frees its blocks, which the rename would wait for, and which the directory's
  // sync would wait for too if it ran meanwhile (twice as long here). A save's rename and directory
  // sync run on one thread.
  int rename(const std::string& from, const std::string& to) override {
    const int replaced = ::open(to.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const int err = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (err == 0) {
      closeAside(std::exchange(replaced_, replaced));
    } else if (replaced >= 0) {
      ::close(replaced);  // still the data file: nothing was freed
    }
    return err;
  }

  // File systems that cannot sync a directory say EINVAL; nothing more can be done there.
  int syncDirectory(const std::string& dir) override {
    int err = 0;
    if (const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd < 0) {
      err = errno;
    } else {
      if (::fsync(fd) != 0) err = errno;
      ::close(fd);
    }
    closeAside(std::exchange(replaced_, -1));
    return err == EINVAL ? 0 : err;
  }

  int unlink(const std::string& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

 private:
  // The file the last rename on this thread replaced, until its directory is synced; -1 if none.
  static inline thread_local int replaced_ = -1;
};

// Removes path when it is an abandoned temporary file. Holding its lock, no save can be using
// it; and path must still name the file locked, or it may meanwhile be another's.
void removeIfAbandoned(const std::string& path, const struct stat* dataFileStat) {
  struct stat own {};
  if (::stat(lockFilePath(path).c_str(), &own) == 0) return;  // another store's data file
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat locked {};
  struct stat named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &locked) == 0 && S_ISREG(locked.st_mode) &&
      !(dataFileStat != nullptr && sameFile(locked, *dataFileStat)) &&
      ::lstat(path.c_str(), &named) == 0 && sameFile(locked, named)) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

}  // namespace

Result<std::optional<std::string>> readWholeFile(const std::string& path) {
  // Non-blocking, so that a FIFO in its place cannot hang the open; only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return fileError("open", path, errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::fail("Datendatei " + path + " ist keine reguläre Datei");
  }
  std::string text;
  char buf[65536];
  ssize_t n = 0;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  const int err = n < 0 ? errno : 0;
  ::close(fd);
  if (err != 0) return fileError("read", path, err);
  return std::optional<std::string>(std::move(text));
}

bool isTempFileName(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempDigits + kTempSuffix.size()) return false;
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return false;
  const std::string_view digits = name.substr(kTempPrefix.size(), kTempDigits);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

FileOps& systemFileOps() {
  static SystemFileOps ops;
  return ops;
}

std::string resolvedDataFile(const std::string& path) {
  constexpr int kMostLinks = 40;  // Linux's MAXSYMLINKS
  std::filesystem::path at = path;
  std::error_code ec;
  for (int i = 0; i < kMostLinks && std::filesystem::is_symlink(at, ec); ++i) {
    const std::filesystem::path target = std::filesystem::read_symlink(at, ec);
    if (ec) break;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at.string();
}

Error writeDataFile(const std::string& path, std::span<const std::string_view> pieces,
                    FileOps& ops) {
  const std::string dir = directoryOf(path);
  std::string tmp;
  int fd = -1;
  int err = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts && err == EEXIST; ++attempt) {
    tmp = dir + "/" + std::string(kTempPrefix) + randomDigits() + std::string(kTempSuffix);
    err = ops.create(tmp, fd);
  }
  if (err != 0) return fileError("open", tmp, err);

  // Synced before the rename: otherwise a power cut could leave path naming an empty or partial
  // file. Renamed before the close, so the lock lasts until the file has its final name.
  Error failed;
  if (const int e = ops.write(fd, pieces); e != 0) failed = fileError("write", tmp, e);
  if (failed.ok()) {
    if (const int e = ops.sync(fd); e != 0) failed = fileError("sync", tmp, e);
  }
  if (failed.ok()) {
    if (const int e = ops.rename(tmp, path); e != 0) failed = fileError("rename", tmp, e);
  }
  if (!failed.ok()) (void)ops.unlink(tmp);  // still locked, so the name is surely still ours
  (void)ops.close(fd);  // after a successful sync a close error tells nothing new
  if (!failed.ok()) return failed;

  // Without this a power cut may undo the rename although the file's data is on disk.
  if (const int e = ops.syncDirectory(dir); e != 0) return fileError("sync", dir, e);
  return {};
}

Error writeDataFile(const std::string& path, std::string_view bytes, FileOps& ops) {
  return writeDataFile(path, std::span<const std::string_view>(&bytes, 1), ops);
}

void removeStaleTempFiles(const std::string& dataFile) {
  struct stat dataFileStat {};
  const bool dataFileExists = ::stat(dataFile.c_str(), &dataFileStat) == 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directoryOf(dataFile), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (isTempFileName(it->path().filename().string())) {
      removeIfAbandoned(it->path().string(), dataFileExists ? &dataFileStat : nullptr);
    }
  }
}

std::string lockFilePath(const std::string& dataFile) { return dataFile + ".lock"; }

void DataFileLock::release() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Error DataFileLock::acquire(const std::string& dataFile) {
  release();
  const std::string path = lockFilePath(dataFile);
  // Read-only is enough for flock, and an open file for writing would keep the file system from
  // being remounted read-only while the server runs.
  // Not through a link, and never a FIFO or device, whose open or lock could hang the start.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return fileError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::fail("Sperrdatei " + path + " ist keine reguläre Datei");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      return Error::fail("Datendatei " + dataFile +
                         " wird schon von einem anderen Prozess benutzt (Sperre " + path + ")");
    }
    return fileError("lock", path, err);
  }
  fd_ = fd;
  return {};
}
