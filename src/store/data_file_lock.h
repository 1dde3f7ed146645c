// One process per data file: an advisory lock, held from the start to the end of the process,
// on "<data file>.lock" beside it. The data file itself cannot carry it, since every save
// replaces it by another file.
#pragma once

#include <string>

#include "error.h"

// The lock file's path for dataFile.
std::string lockFilePath(const std::string& dataFile);

// An exclusive flock on a data file's lock file, released when this is destroyed (or the
// process ends).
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
