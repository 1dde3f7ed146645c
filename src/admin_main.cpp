// pellomar-admin: the operator's commands on the server's data file, found as the server finds
// it (DATA_FILE), or on a packaged install as the service does. Prints what a command gives on
// standard output, errors on standard error.
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "admin/commands.h"
#include "admin/package_settings.h"
#include "program_start.h"
#include "store/durable_file.h"

namespace {

constexpr ProgramUsage kUsage = {
    .Program = "pellomar-admin",
    .Line =
        "Aufruf: pellomar-admin reset-password NAME | check | backup [--force] ZIEL | --help | "
        "--version\n",
    .Help =
        "  reset-password NAME     setzt ein zufälliges Passwort für NAME und gibt es aus;\n"
        "                          verweigert, solange ein Server die Datei benutzt\n"
        "  check                   liest die Datendatei wie der Server und sagt, was darin steht\n"
        "  backup [--force] ZIEL   schreibt eine vollständige Kopie der Datendatei nach ZIEL,\n"
        "                          auch während der Server läuft, und gibt den Pfad aus; in ein\n"
        "                          Verzeichnis als pellomar-JJJJMMTT-HHMMSS.json. Eine vorhandene\n"
        "                          Datei ersetzt es nur mit --force, die Datendatei, ihre\n"
        "                          Sperrdatei und ihre temporären Dateien nie.\n"
        "Die Datendatei ist DATA_FILE, wie beim Server. Ohne DATA_FILE gilt auf einer\n"
        "Paketinstallation das DATA_FILE aus /etc/pellomar/pellomar.env (relativ zu\n"
        "/var/lib/pellomar, Vorgabe /var/lib/pellomar/data.json), sonst data.json.\n"
        "Handbuch: man pellomar-admin, /usr/share/doc/pellomar\n",
};

int fail(const Error& err) {
  std::cerr << "pellomar-admin: " << err.text() << '\n';
  return 1;
}

// Standard output may be a pipe to whoever hands the password on: a line that did not arrive
// must not pass for success.
int print(const Result<std::string>& output) {
  if (!output.ok()) return fail(output.error());
  std::cout << output.value() << std::flush;
  return std::cout ? 0 : fail(Error::fail("Ausgabe fehlgeschlagen"));
}

// The destination and whether it may be replaced, from the words after "backup".
struct BackupCall {
  std::string Destination;
  Overwrite Replace = Overwrite::Refuse;
};
std::optional<BackupCall> backupCall(int argc, char** argv) {
  BackupCall call;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--force" && call.Replace == Overwrite::Refuse) {
      call.Replace = Overwrite::Allow;
    } else if (call.Destination.empty() && !word.empty()) {
      call.Destination = word;
    } else {
      return std::nullopt;
    }
  }
  if (call.Destination.empty()) return std::nullopt;
  return call;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  const bool reset = command == "reset-password" && argc == 3;
  const bool check = command == "check" && argc == 2;
  const std::optional<BackupCall> backup =
      command == "backup" ? backupCall(argc, argv) : std::nullopt;
  if (!reset && !check && !backup) return answerOtherArguments(argc, argv, kUsage);

  // Without DATA_FILE, where a packaged install keeps the file. The settings file is read only
  // then: it is root's alone, and a given DATA_FILE needs none of it.
  std::string dataFile = envOr("DATA_FILE", "");
  if (dataFile.empty()) {
    Result<std::optional<std::string>> settings = readWholeFile(std::string(kPackageSettingsFile));
    if (!settings.ok()) return fail(settings.error());
    dataFile = dataFileWithoutSetting(settings.value());
  }
  if (reset) return print(resetPassword(dataFile, argv[2]));
  if (check) return print(checkDataFile(dataFile));
  return print(backupDataFile(dataFile, backup->Destination, backup->Replace));
}
