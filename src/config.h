// Program-wide settings, written once during start before serving begins and only read after.
#pragma once

#include <string>

// Path of the data file (DATA_FILE, default "data.json").
extern std::string dataFile;
// TCP listen address as host:port (ADDR, default ":8080"); an empty host means all interfaces.
extern std::string listenAddress;

// Whether the first-start check created the first account, and its name; shown on the login page.
struct SetupInfo {
  bool Created = false;
  std::string Username;
};
extern SetupInfo setupInfo;

// The variable's value, or fallback when it is unset or empty.
std::string envOr(const char* name, const std::string& fallback);
