// The real server binary as a child process, for tests that go through the socket.
//
//   ServerProcess server({.Env = {{"ADMIN_PASS", "geheim-123"}}});
//   ASSERT_TRUE(server.start()) << server.stderrText();
//   HTTPClient client(server.port());
//   ...
//   server.kill();            // SIGKILL, as a crash would
//   ASSERT_TRUE(server.start());  // same data file; server.port() may have changed
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A free TCP port on 127.0.0.1 (bound and released, so another process could take it first).
unsigned short freeLoopbackPort();

// Whether this host can bind ::1 (some containers have no IPv6 loopback).
bool loopbackIPv6Available();

// Whether the name "localhost" resolves to 127.0.0.1 here (a bare system may lack /etc/hosts).
bool localhostResolvesToLoopback();

struct ServerOptions {
  // Variables for the child on top of the inherited environment, from which DATA_FILE,
  // COOKIE_NAME, APP_SECRET, ADDR, ADMIN_USER and ADMIN_PASS are always removed first.
  std::map<std::string, std::string> Env;
  // When true (the default) ADDR is 127.0.0.1:<Port> and DATA_FILE is dir()/data.json, unless
  // Env names them. When false neither is set and the server's own defaults apply.
  bool SetAddressAndDataFile = true;
  // The port that ADDR names. 0: the server binds a free one, and start() reads which from its
  // start notice, so no other process can take it in between.
  unsigned short Port = 0;
  // The address that start() connects to while waiting.
  std::string WaitHost = "127.0.0.1";
  // When non-zero, the child's open-files limit, soft and hard (so the server cannot raise it).
  unsigned OpenFilesLimit = 0;
};

class ServerProcess {
 public:
  // Makes a fresh temporary directory, the child's working directory; starts nothing yet.
  explicit ServerProcess(ServerOptions options = {});
  // Kills the child if it runs and removes the directory.
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts the binary with fresh stdout/stderr files and waits (at most 20 s) until its start
  // notice names the port and the port accepts a connection (a restart may get another port). False
  // when the child ended first or the time ran out; the child then may still run (kill() ends it)
  // or its exit status is in waitForExit().
  bool start();

  // SIGKILL and reap; nothing happens when no child runs.
  void kill();

  // Waits at most timeout for the child to end: its exit status (128 + signal when killed by a
  // signal), or nullopt when it still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // The port of the current run; 0 before the first start().
  unsigned short port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::filesystem::path& dir() const { return dir_; }
  // DATA_FILE as the child sees it (dir()/data.json unless Env sets it).
  std::filesystem::path dataFile() const;
  // The data file's bytes as they are now ("" when it does not exist).
  std::string dataFileText() const;

  // Everything the current run (since the last start()) has written so far.
  std::string stdoutText() const;
  std::string stderrText() const;
  std::vector<std::string> stderrLines() const;

 private:
  std::vector<std::string> childEnvironment() const;
  // The port in the start notice of the current run, 0 while there is none yet.
  unsigned short announcedPort() const;

  ServerOptions options_;
  unsigned short port_ = 0;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};
