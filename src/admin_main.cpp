// pellomar-admin: the operator's commands on the server's data file, found as the server finds
// it (DATA_FILE) or, on a packaged install, as the service does. A missing file is kErrNotFound,
// since only a server makes one. A change holds the file's lock while it reads and writes, so it
// refuses while a server runs; a reading needs none, since every save replaces the file whole.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "admin/package_settings.h"
#include "program_start.h"
#include "store/audit.h"
#include "store/data_file.h"
#include "store/durable_file.h"
#include "store/store.h"
#include "store/users.h"

namespace fs = std::filesystem;

namespace {

Error missing(const std::string& what) {
  return Error::fail(what + ": " + std::string(kErrNotFound));
}

// The file's bytes and the store they hold.
struct StoredDB {
  std::string Text;
  DB State;
};
Result<StoredDB> readStoredDB(const std::string& dataFile) {
  Result<std::optional<std::string>> text = readWholeFile(dataFile);
  if (!text.ok()) return text.error();
  if (!text.value()) return missing(dataFile);
  Result<DB> parsed = parseDB(*text.value());
  if (!parsed.ok()) return Error::fail(dataFile + ": " + parsed.error().text());
  return StoredDB{std::move(*text.value()), std::move(parsed.value())};
}

// The path with its directory's symbolic links resolved; its last part stays as it is, since a
// save replaces that name, whatever it is. As given when the directory does not exist.
fs::path entryPath(const fs::path& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path.parent_path().empty() ? "." : path.parent_path(), ec);
  return ec ? path : real / path.filename();
}

// A backup's save replaces target's name, and a link there would lead a reader to what it names:
// neither may be a file that the server's saves own.
Error refuseTheDataFilesOwn(const std::string& given, const fs::path& target) {
  const fs::path dataFile = entryPath(resolvedDataFile(given));
  const fs::path lockFile = entryPath(lockFilePath(dataFile.string()));
  std::error_code ec;
  for (const fs::path& written : {entryPath(target), fs::weakly_canonical(target, ec)}) {
    if (written == dataFile) return Error::fail(target.string() + " ist die Datendatei selbst");
    if (written == lockFile) {
      return Error::fail(target.string() + " ist die Sperrdatei der Datendatei");
    }
    if (written.parent_path() == dataFile.parent_path() &&
        isTempFileName(written.filename().string())) {
      return Error::fail(target.string() + " hat den Namen einer temporären Datei der Datendatei");
    }
  }
  return {};
}

// The admin page's reset of name's password on a store of the tool's own, which holds the
// file's lock, audited in the same save. The password, once saved.
Result<std::string> resetPassword(const std::string& given, std::string_view name) {
  // As the server takes it: the file its saves replace, a link's target, with the lock beside it.
  const std::string dataFile = resolvedDataFile(given);
  struct stat old {};
  const bool known = ::stat(dataFile.c_str(), &old) == 0;
  // A store would make a fresh file where there is none.
  if (!known && errno == ENOENT) return missing(dataFile);
  Store store;
  if (Error err = store.load(dataFile); !err.ok()) return err;
  // Nothing is handed out before the save: the caller prints the password once it succeeded.
  Result<std::string> password = resetPassword(
      store, name, [](std::string_view) { return Error(); },
      auditEntry("pellomar-admin", kActionUserResetPW, name, ""));
  if (!password.ok()) return Error::fail(std::string(name) + ": " + password.error().text());
  // The tool usually runs as root for a service that runs as its own user: the saved file gets
  // the old one's owner and group back, or the service could not read it.
  if (known && ::chown(dataFile.c_str(), old.st_uid, old.st_gid) != 0) {
    return Error::fail("chown " + dataFile + ": " + std::strerror(errno));
  }
  return password.value() + "\n";
}

// Lines on the file's accounts, reports, reasons and audit entries, read as the server reads it.
Result<std::string> checkDataFile(const std::string& dataFile) {
  Result<StoredDB> stored = readStoredDB(dataFile);
  if (!stored.ok()) return stored.error();
  const DB& state = stored.value().State;
  std::string admins;
  std::size_t adminCount = 0;
  for (const User& user : state.Users) {
    if (user.IsAdmin) admins += (adminCount++ == 0 ? ": " : ", ") + user.Username;
  }
  std::size_t reported = 0;
  std::size_t reasons = 0;
  for (const Report& report : state.Reports) {
    if (report.Status == kStatusReported) ++reported;
    reasons += report.Reasons.size();
  }
  std::ostringstream out;
  out << "Datendatei " << dataFile << ": " << stored.value().Text.size() << " Bytes, lesbar\n"
      << "Nutzer: " << state.Users.size() << ", davon Admins: " << adminCount << admins << "\n"
      << "Meldungen: " << state.Reports.size() << ", davon Gemeldet: " << reported
      << ", Bestätigt: " << state.Reports.size() - reported << "\n"
      << "Gründe: " << reasons << "\n"
      << "Audit-Einträge: " << state.Audit.size() << "\n";
  return out.str();
}

// The destination and whether it may be replaced, from the words after "backup".
struct BackupCall {
  std::string Destination;
  bool Force = false;
};

// Copies the data file durably and owner-only after reading it as the server would, so that the
// copy is one complete save; into a directory under a name of its own. The path written.
Result<std::string> backupDataFile(const std::string& dataFile, const BackupCall& call) {
  std::error_code ec;
  fs::path target = call.Destination;
  if (fs::is_directory(target, ec)) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[sizeof "pellomar-YYYYMMDD-HHMMSS.json"];
    std::strftime(name, sizeof name, "pellomar-%Y%m%d-%H%M%S.json", &local);
    target /= name;
  }
  if (Error err = refuseTheDataFilesOwn(dataFile, target); !err.ok()) return err;
  if (!call.Force && fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    return Error::fail(target.string() + ": " + std::string(kErrExists) +
                       " (--force ersetzt die Datei)");
  }
  Result<StoredDB> stored = readStoredDB(dataFile);
  if (!stored.ok()) return stored.error();
  if (Error err = writeDataFile(target.string(), stored.value().Text); !err.ok()) return err;
  return target.string() + "\n";
}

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

// A second "--force" is taken as the destination.
std::optional<BackupCall> backupCall(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 2, argv + argc);
  const auto force = std::ranges::find(words, "--force");
  const bool forced = force != words.end();
  if (forced) words.erase(force);
  if (words.size() != 1 || words[0].empty()) return std::nullopt;
  return BackupCall{std::string(words[0]), forced};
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
  return print(backupDataFile(dataFile, *backup));
}
