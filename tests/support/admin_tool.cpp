#include "support/admin_tool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/spawn.h"

extern char** environ;

namespace {

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ToolRun runAdminTool(const std::filesystem::path& dataFile, const std::vector<std::string>& args) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DATA_FILE=", 10) != 0) env.emplace_back(*e);
  }
  env.push_back("DATA_FILE=" + dataFile.string());
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = PELLOMAR_ADMIN_BINARY;
  std::vector<std::string> words = args;
  std::vector<char*> argv = {binary.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::filesystem::path out = dataFile.parent_path() / "tool-stdout.txt";
  const std::filesystem::path err = dataFile.parent_path() / "tool-stderr.txt";
  pid_t pid = -1;
  const int spawned = spawnChild(pid, argv.data(), envp.data(), out.string(), err.string());
  ToolRun run;
  if (spawned != 0) return run;

  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) run.Status = WEXITSTATUS(status);
  run.Stdout = readAll(out);
  run.Stderr = readAll(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}
