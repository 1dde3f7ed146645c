/*
 * Wraps posix_spawn and waitpid for the tests. spawnChild() sends the child's output into files,
 * waitChild() polls for its end and turns the raw status into one number through exitStatusOf(),
 * and fileText() reads the output back, also while the child is still writing.
 */
#include "support/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

int spawnChild(pid_t& pid, char* const argv[], char* const envp[], const std::string& out,
               const std::string& err, const std::string& workDir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The test's own client sockets must not live on in the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // File actions run in the order they were added, so with the chdir last, relative names in out
  // and err still refer to the test's own directory.
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  // posix_spawn returns the error number itself and does not search PATH for argv[0].
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

int exitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

std::optional<int> waitChild(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child runs. The check comes before the deadline, so a timeout of
    // 0 still looks once.
    if (::waitpid(pid, &status, WNOHANG) == pid) return exitStatusOf(status);
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
