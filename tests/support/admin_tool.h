// The real pellomar-admin binary run to its end, for the tool's tests.
//
//   const ToolRun run = runAdminTool(server.dataFile(), {"reset-password", "admin"});
//   EXPECT_EQ(run.Status, 0) << run.Stderr;
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
  int Status = -1;  // the exit status; -1 when it could not be started or was killed
  std::string Stdout;
  std::string Stderr;
};

// Runs the tool with args, DATA_FILE set to dataFile and the rest of the environment inherited;
// waits at most 20 s.
ToolRun runAdminTool(const std::filesystem::path& dataFile, const std::vector<std::string>& args);

// The same without DATA_FILE, in the working directory workDir.
ToolRun runAdminToolWithoutDataFile(const std::filesystem::path& workDir,
                                    const std::vector<std::string>& args);
