// The disk work a write request cannot avoid, with nothing of ours in the way: the data file's
// bytes to a new file, fsync, rename over the old one, fsync of the directory, in a tight loop.
//   disk_baseline DATA_FILE SAVES_PER_OP SECONDS
// prints "ops/s <rate> ms/op <mean>"; the data file is rewritten with its own bytes.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

void saveOnce(const std::string& bytes, const std::string& dir, const std::string& tmp,
              const std::string& target) {
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) die("open");
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) die("write");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) die("fsync");
  ::close(fd);
  if (::rename(tmp.c_str(), target.c_str()) != 0) die("rename");
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) die("open dir");
  if (::fsync(dfd) != 0) die("fsync dir");
  ::close(dfd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: disk_baseline DATA_FILE SAVES_PER_OP SECONDS\n");
    return 2;
  }
  const std::string target = argv[1];
  const int saves = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  std::ifstream in(target, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || saves < 1 || seconds <= 0) die("input");
  std::filesystem::path dirPath = std::filesystem::path(target).parent_path();
  if (dirPath.empty()) dirPath = ".";
  const std::string dir = dirPath.string();
  const std::string tmp = (dirPath / "baseline-tmp.json").string();

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  long ops = 0;
  while (Clock::now() < deadline) {
    for (int i = 0; i < saves; ++i) saveOnce(bytes, dir, tmp, target);
    ++ops;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("ops/s %.1f ms/op %.3f\n", static_cast<double>(ops) / elapsed,
              elapsed * 1000.0 / static_cast<double>(ops));
  return 0;
}
