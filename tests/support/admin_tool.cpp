#include "support/admin_tool.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>

#include "support/spawn.h"

extern char** environ;

namespace {

// dataFile empty: no DATA_FILE. The output files go into outDir.
ToolRun runTool(const std::filesystem::path& dataFile, const std::filesystem::path& outDir,
                const std::string& workDir, const std::vector<std::string>& args) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "DATA_FILE=", 10) != 0) env.emplace_back(*e);
  }
  if (!dataFile.empty()) env.push_back("DATA_FILE=" + dataFile.string());
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = PELLOMAR_ADMIN_BINARY;
  std::vector<std::string> words = args;
  std::vector<char*> argv = {binary.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const std::filesystem::path out = outDir / "tool-stdout.txt";
  const std::filesystem::path err = outDir / "tool-stderr.txt";
  pid_t pid = -1;
  const int spawned =
      spawnChild(pid, argv.data(), envp.data(), out.string(), err.string(), workDir);
  ToolRun run;
  if (spawned != 0) return run;

  const std::optional<int> status = waitChild(pid, std::chrono::seconds(20));
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  } else if (*status < 128) {
    run.Status = *status;  // a tool that a signal ended stays at -1
  }
  run.Stdout = fileText(out);
  run.Stderr = fileText(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

}  // namespace

ToolRun runAdminTool(const std::filesystem::path& dataFile, const std::vector<std::string>& args) {
  return runTool(dataFile, dataFile.parent_path(), "", args);
}

ToolRun runAdminToolWithoutDataFile(const std::filesystem::path& workDir,
                                    const std::vector<std::string>& args) {
  return runTool("", workDir, workDir.string(), args);
}
