// The data file on disk: read whole, replaced so that a crash or a power cut at any moment leaves
// it whole, tidied of what an interrupted save left beside it, and locked for one process. The
// file operations of a save go through one seam, FileOps, so that a test can replay a save
// against a disk that loses power.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.h"

// The file operations of a save. Each returns 0 or an errno value.
class FileOps {
 public:
  virtual ~FileOps() = default;
  // A new owner-only file at path, open for writing; EEXIST when the name cannot be had. The
  // system's version holds a flock on it until close, which removeStaleTempFiles respects.
  virtual int create(const std::string& path, int& fd) = 0;
  // Writes all of pieces, one after the other.
  virtual int write(int fd, std::span<const std::string_view> pieces) = 0;
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const std::string& from, const std::string& to) = 0;
  virtual int syncDirectory(const std::string& dir) = 0;
  virtual int unlink(const std::string& path) = 0;
};

FileOps& systemFileOps();

// The path saves replace for the data file given as path: a symbolic link's final target (also one
// that does not exist yet), so that the link stays. Its lock file goes beside that target.
std::string resolvedDataFile(const std::string& path);

// Whether name, a file name without its directory, has exactly the form of a save's temporary file.
bool isTempFileName(std::string_view name);

// The bytes of the file at path, or nullopt when it does not exist; an error when it is no
// regular file (a FIFO, a device, a directory).
Result<std::optional<std::string>> readWholeFile(const std::string& path);

// Replaces the file at path with the bytes of pieces: they go to a new owner-only
// "dbtmp-<10 digits>.json" beside it, which is synced, renamed over path, and the directory
// synced. Wherever this stops, also by a power cut, path holds the old or the new complete bytes;
// once it returns ok, the new ones for good. A failure before the rename leaves no temporary file.
// Calls for one path must not overlap.
Error writeDataFile(const std::string& path, std::span<const std::string_view> pieces,
                    FileOps& ops = systemFileOps());
// The same for bytes in one piece.
Error writeDataFile(const std::string& path, std::string_view bytes,
                    FileOps& ops = systemFileOps());

// Removes the temporary files that ended saves left beside dataFile: only names of exactly the
// form the saves make, only regular files that no live save holds, never dataFile itself nor a
// file with its own lock file beside it (another store's data file). Failures leave a file.
void removeStaleTempFiles(const std::string& dataFile);

// The lock file's path for dataFile: "<data file>.lock" beside it, since every save replaces the
// data file itself by another file.
std::string lockFilePath(const std::string& dataFile);

// An exclusive flock on a data file's lock file, so that one process at a time uses the data
// file; released when this is destroyed (or the process ends).
class DataFileLock {
 public:
  DataFileLock() = default;
  ~DataFileLock() { release(); }
  DataFileLock(const DataFileLock&) = delete;
  DataFileLock& operator=(const DataFileLock&) = delete;

  // Lets go of the lock held, if any, then creates the lock file when missing and takes the lock;
  // fails with a text naming dataFile when another process holds it, or with the platform's text.
  Error acquire(const std::string& dataFile);
  void release();

 private:
  int fd_ = -1;
};
