// A mutex that clang's thread-safety analysis (-Wthread-safety) can follow: members say which
// mutex guards them and functions which one they need, and the compiler checks every access.
// Other compilers see plain std::mutex.
#pragma once

#include <mutex>

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(m) THREAD_ANNOTATION(guarded_by(m))
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))

class CAPABILITY("mutex") Mutex : public std::mutex {
 public:
  void lock() ACQUIRE() { std::mutex::lock(); }
  void unlock() RELEASE() { std::mutex::unlock(); }
};

// Holds m from construction to destruction, or until unlock(); std::condition_variable_any waits
// on it through unlock() and lock().
class SCOPED_CAPABILITY MutexLock : public std::unique_lock<Mutex> {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : unique_lock(m) {}
  ~MutexLock() RELEASE() {}
  void unlock() RELEASE() { unique_lock::unlock(); }
  void lock() ACQUIRE() { unique_lock::lock(); }
};
