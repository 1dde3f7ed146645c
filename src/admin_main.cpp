// pellomar-admin: the operator's commands on the server's data file, found as the server finds
// it (DATA_FILE). Prints what a command gives on standard output, errors on standard error.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "admin/commands.h"
#include "environment.h"

namespace {

constexpr std::string_view kUsage =
    "Aufruf: pellomar-admin BEFEHL\n"
    "  reset-password NAME  setzt ein zufälliges Passwort für NAME und gibt es aus\n"
    "  check                liest die Datendatei wie der Server und sagt, was darin steht\n"
    "  backup ZIEL          schreibt eine vollständige Kopie der Datendatei nach ZIEL,\n"
    "                       auch während der Server läuft\n"
    "Die Datendatei ist DATA_FILE (Vorgabe data.json), wie beim Server. reset-password\n"
    "verweigert, solange ein Server die Datei benutzt.\n";

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

int fail(const Error& err) {
  std::cerr << "pellomar-admin: " << err.text() << '\n';
  return kFailed;
}

// Standard output may be a pipe to whoever hands the password on: a line that did not arrive
// must not pass for success.
int print(const std::string& text) {
  std::cout << text << std::flush;
  if (!std::cout) return fail(Error::fail("Ausgabe fehlgeschlagen"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  const std::string dataFile = envOr("DATA_FILE", "data.json");
  if (command == "reset-password" && argc == 3) {
    Result<std::string> password = resetPassword(dataFile, argv[2]);
    return password.ok() ? print(password.value() + "\n") : fail(password.error());
  }
  if (command == "check" && argc == 2) {
    Result<std::string> found = checkDataFile(dataFile);
    return found.ok() ? print(found.value()) : fail(found.error());
  }
  if (command == "backup" && argc == 3) {
    const Error err = backupDataFile(dataFile, argv[2]);
    return err.ok() ? 0 : fail(err);
  }
  if (command == "--help" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  std::cerr << kUsage;
  return kBadUsage;
}
