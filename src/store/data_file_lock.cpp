#include "store/data_file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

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
  if (fd < 0) return Error::fail("open " + path + ": " + std::strerror(errno));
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
    return Error::fail("lock " + path + ": " + std::strerror(err));
  }
  fd_ = fd;
  return {};
}
