// Starting the real binary: its defaults, its listen addresses and its fatal start errors.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "program_start.h"
#include "support/http_client.h"
#include "support/own_network.h"
#include "support/server_process.h"
#include "support/spawn.h"
#include "support/stored_db.h"
#include "support/web_login.h"

namespace {

// "2006/01/02 15:04:05 file.cpp:42: message". Checked by hand: GCC 12 cannot build std::regex
// under the address sanitizer without warnings.
bool isLogLine(const std::string& line) {
  // In this pattern "d" stands for a digit and any other character for itself. It is 20 characters
  // long with its closing space.
  const std::string_view stamp = "dddd/dd/dd dd:dd:dd ";
  // Checked first so that the loop below never reads past the end of the line.
  if (line.size() < stamp.size()) return false;
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (stamp[i] == 'd' ? !digit : line[i] != stamp[i]) return false;
  }
  const std::size_t cpp = line.find(".cpp:", stamp.size());
  // A match directly after the stamp would mean an empty file name.
  if (cpp == std::string::npos || cpp == stamp.size()) return false;
  for (std::size_t i = stamp.size(); i < cpp; ++i) {
    const char c = line[i];
    // The cast is needed because isalnum is undefined for negative values, which the bytes of an
    // umlaut can be where char is signed. Spaces are refused too, so a ".cpp:" somewhere later in
    // a message does not pass for the file name.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  // Skips the five characters of ".cpp:" to the line number.
  std::size_t at = cpp + 5;
  const std::size_t digits = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  // Needs at least one digit, then ": " and a message that is not empty. With "main.cpp:42: x"
  // after the stamp, the digits start at 29, at ends on 31, and the size of 34 is above 33. If the
  // line ends with the digits, compare sees an empty rest and fails without throwing.
  return at > digits && line.compare(at, 2, ": ") == 0 && line.size() > at + 2;
}

// Compares only the ends, because the time and the source position at the front of a log line
// vary.
bool hasLineEndingWith(const std::vector<std::string>& lines, const std::string& end) {
  for (const std::string& line : lines) {
    if (line.ends_with(end)) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Without any variable set the server listens on port 8080 of every interface and keeps its
// data in data.json of its working directory.
TEST(ServerStart, DefaultsListenOnPort8080OfEveryInterface) {
  // The first pass only starts the test again in a network of its own and takes over the result:
  // skipped, or failed with the output of that run. The second pass finds itself in that network
  // and does the checks below, where the fixed port cannot clash with the host's.
  if (!inOwnNetwork()) {
    const OwnNetworkRun run = rerunInOwnNetwork();
    if (!run.SkipReason.empty()) GTEST_SKIP() << run.SkipReason;
    EXPECT_EQ(run.Status, 0) << run.Output;
    return;
  }

  ServerOptions defaults;
  // Leaves the address and the data file to the binary's own defaults, which are what is tested;
  // Port then has to name 8080 so that the helper knows where to wait.
  defaults.SetAddressAndDataFile = false;
  defaults.Port = 8080;
  ServerProcess server(defaults);
  ASSERT_TRUE(server.start()) << server.stderrText();
  EXPECT_GE(connectTo(kOwnNetworkAddress, 8080), 0) << "not listening beyond 127.0.0.1";
  if (loopbackIPv6Available()) {
    EXPECT_GE(connectTo("::1", 8080), 0) << "not listening on IPv6";
  }
  HTTPClient client(8080);
  EXPECT_EQ(client.get("//x").Status, 301u);
  const std::vector<std::string> lines = server.stderrLines();
  EXPECT_TRUE(hasLineEndingWith(lines, ": Server läuft auf :8080")) << joined(lines);
  for (const std::string& line : lines) EXPECT_TRUE(isLogLine(line)) << line;
  EXPECT_TRUE(std::filesystem::exists(server.dir() / "data.json"));
  // No password is set, so one is generated; its notice belongs on standard error, not here.
  EXPECT_EQ(server.stdoutText(), "");
}

TEST(ServerStart, NamesTheListenAddressAndListensThere) {
  struct Case {
    std::string address, waitHost;
  };
  std::vector<Case> cases = {{"127.0.0.1:", "127.0.0.1"}};
  if (localhostResolvesToLoopback()) {
    cases.push_back({"localhost:", "127.0.0.1"});
  } else {
    std::cout
        << "[ note ] \"localhost\" does not resolve to 127.0.0.1 here; that case is left out\n";
  }
  if (loopbackIPv6Available()) cases.push_back({"[::1]:", "::1"});
  for (const Case& c : cases) {
    // Port 0: the system picks a free one, and the notice names it.
    ServerProcess server({.Env = {{"ADDR", c.address + "0"}, {"ADMIN_PASS", "start-test-pw"}},
                          .WaitHost = c.waitHost});
    ASSERT_TRUE(server.start()) << c.address << "\n" << server.stderrText();
    ASSERT_NE(server.port(), 0) << server.stderrText();
    const std::string address = c.address + std::to_string(server.port());
    HTTPClient client(server.port(), c.waitHost);
    EXPECT_EQ(client.get("//x").Status, 301u) << address;
    EXPECT_TRUE(hasLineEndingWith(server.stderrLines(), ": Server läuft auf " + address))
        << server.stderrText();
  }
}

// A variable set to the empty text counts as unset: the first account is "admin" with a generated
// password, which the notice names, and the session cookie keeps its default name.
TEST(ServerStart, EmptyVariablesCountAsUnset) {
  ServerProcess server(
      {.Env = {{"ADMIN_USER", ""}, {"ADMIN_PASS", ""}, {"COOKIE_NAME", ""}, {"APP_SECRET", ""}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  const std::string lead = ": Erstbenutzer angelegt: admin / ";
  const std::string tail = " (bitte ändern)";
  std::string password;
  for (const std::string& line : server.stderrLines()) {
    const std::size_t at = line.find(lead);
    if (at != std::string::npos && line.ends_with(tail)) {
      // Cuts out what stands between lead and tail, counted in bytes. With a lead of 33 bytes
      // found at 31, a tail of 16 (the umlaut takes two in UTF-8) and a line of 92, 92 - 16 - 31 -
      // 33 leaves the 12 of the password.
      password = line.substr(at + lead.size(), line.size() - tail.size() - at - lead.size());
    }
  }
  // Without a matching notice the password is still empty, and the test stops here instead of
  // trying to log in with it.
  ASSERT_EQ(password.size(), 12u) << server.stderrText();
  HTTPClient client(server.port());
  EXPECT_TRUE(loginCookie(client, "admin", password).starts_with("session="))
      << server.stderrText();
}

// A fatal start error: exit status 1 and, as the last line, one log line with the error.
void expectFatalStart(ServerProcess& server, const std::string& what) {
  if (server.start()) {
    // A server that does run has to be ended, or the wait below would have nothing to wait for.
    server.kill();
    ADD_FAILURE() << what << ": serving although it should not";
  }
  EXPECT_EQ(server.waitForExit(), 1) << what;
  const std::vector<std::string> lines = server.stderrLines();
  // Guards the call of back() below. It leaves only this helper, so the checks the caller makes
  // afterwards still run.
  ASSERT_FALSE(lines.empty()) << what;
  EXPECT_TRUE(isLogLine(lines.back())) << what << ": " << lines.back();
  EXPECT_EQ(server.stdoutText(), "") << what;
}

TEST(ServerStart, DataFileInAMissingDirectoryIsFatal) {
  ServerProcess server({.Env = {{"DATA_FILE", "missing/dir/data.json"}}});
  expectFatalStart(server, "missing directory");
  EXPECT_EQ(server.stderrLines().size(), 1u) << server.stderrText();
  // The missing directories must not be created on the way to the error.
  EXPECT_FALSE(std::filesystem::exists(server.dir() / "missing"));
}

TEST(ServerStart, MalformedDataFileIsFatalAndLeftAlone) {
  ServerProcess server;
  const std::string broken = "{\"users\": [ this is not JSON";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the server reads it.
  std::ofstream(server.dataFile()) << broken;
  expectFatalStart(server, "malformed data file");
  EXPECT_EQ(server.stderrLines().size(), 1u) << server.stderrText();
  std::ifstream in(server.dataFile());
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, broken);
}

// Fatal before the first account is made: the next start on the same file still makes it and
// prints its password.
TEST(ServerStart, AddressInUseIsFatalAndMakesNoAccount) {
  ServerProcess first({.Env = {{"ADMIN_PASS", "start-test-pw"}}});
  ASSERT_TRUE(first.start()) << first.stderrText();
  ServerProcess second(
      {.Env = {{"ADDR", "127.0.0.1:" + std::to_string(first.port())}}, .Port = first.port()});
  EXPECT_FALSE(second.start());  // no start notice: it ends first
  EXPECT_EQ(second.waitForExit(), 1);
  const std::vector<std::string> lines = second.stderrLines();
  ASSERT_EQ(lines.size(), 1u) << second.stderrText();
  EXPECT_TRUE(isLogLine(lines.back())) << lines.back();
  EXPECT_NE(lines.back().find("ddress already in use"), std::string::npos) << lines.back();
  const Result<DB> stored = storedDB(second);
  ASSERT_TRUE(stored.ok()) << stored.error().text();
  EXPECT_TRUE(stored.value().Users.empty());
  HTTPClient client(first.port());
  EXPECT_EQ(client.get("//x").Status, 301u);
}

// An argument is answered before anything is read, created or bound: the process ends at once
// (a server would go on serving), and its directory stays empty.
TEST(ServerStart, ArgumentsAreAnsweredWithoutStartingAServer) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string stdoutStart, stdoutHas, stderrText;
  } cases[] = {
      {{"--help"},
       0,
       "Aufruf: pellomar [--help | --version]\n",
       "Handbuch: man pellomar, /usr/share/doc/pellomar\n",
       ""},
      {{"--version"}, 0, "pellomar " + std::string(packageVersion()) + "\n", "", ""},
      {{"--port=8080"}, 2, "", "", "Aufruf: pellomar [--help | --version]\n"},
      {{"--help", "--version"}, 2, "", "", "Aufruf: pellomar [--help | --version]\n"},
      {{""}, 2, "", "", "Aufruf: pellomar [--help | --version]\n"},
  };
  for (const auto& c : cases) {
    const ServerProcess unstarted;  // only for its directory
    const std::filesystem::path out =
        unstarted.dir().parent_path() / (unstarted.dir().filename().string() + "-stdout");
    const std::filesystem::path err =
        unstarted.dir().parent_path() / (unstarted.dir().filename().string() + "-stderr");
    std::string binary = PELLOMAR_BINARY;
    std::vector<std::string> words = c.args;
    std::vector<char*> argv = {binary.data()};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string address = "ADDR=127.0.0.1:0";
    std::vector<char*> envp = {address.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(spawnChild(pid, argv.data(), envp.data(), out.string(), err.string(),
                         unstarted.dir().string()),
              0);
    const std::optional<int> status = waitChild(pid, std::chrono::seconds(20));
    if (!status) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    const std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(status, c.status) << what;
    const std::string printed = fileText(out);
    EXPECT_TRUE(printed.starts_with(c.stdoutStart)) << what << ": " << printed;
    EXPECT_NE(printed.find(c.stdoutHas), std::string::npos) << what << ": " << printed;
    EXPECT_EQ(fileText(err), c.stderrText) << what;
    EXPECT_TRUE(std::filesystem::is_empty(unstarted.dir())) << what << ": files made";
    std::filesystem::remove(out);
    std::filesystem::remove(err);
  }
  EXPECT_TRUE(packageVersion().starts_with("1.0.0+git")) << packageVersion();
}

TEST(ServerStart, RestartsOnTheSameFileAfterAKill) {
  ServerProcess server({.Env = {{"ADMIN_PASS", "start-test-pw"}}});
  ASSERT_TRUE(server.start()) << server.stderrText();
  server.kill();
  // The end by signal 9 (SIGKILL) is reported in the manner of a shell, as 128 plus the signal's
  // number.
  EXPECT_EQ(server.waitForExit(), 128 + 9);
  // SIGKILL gives the process no chance to tidy up, so nothing it left behind may stop the next
  // start on the same file.
  ASSERT_TRUE(server.start()) << server.stderrText();
  HTTPClient client(server.port());
  EXPECT_EQ(client.get("//x").Status, 301u);
}

}  // namespace
