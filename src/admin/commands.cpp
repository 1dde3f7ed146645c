#include "admin/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "store/audit.h"
#include "store/data_file.h"
#include "store/data_file_lock.h"
#include "store/durable_file.h"
#include "store/store.h"
#include "store/users.h"

namespace {

Error missing(const std::string& what) {
  return Error::fail(what + ": " + std::string(kErrNotFound));
}

// The file's bytes and the store they hold; a missing file is kErrNotFound, since only a server
// makes a new one.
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

// The tool usually runs as root for a service that runs as its own user: a save's new file gets
// the owner and group of the file it replaced back, or the service could not read it.
Error giveBackOwner(const std::string& dataFile, const struct stat& old) {
  if (::chown(dataFile.c_str(), old.st_uid, old.st_gid) != 0) {
    return Error::fail("chown " + dataFile + ": " + std::strerror(errno));
  }
  return {};
}

std::string number(std::size_t n) { return std::to_string(n); }

std::string backupFileName(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  char name[sizeof "pellomar-YYYYMMDD-HHMMSS.json"];
  std::strftime(name, sizeof name, "pellomar-%Y%m%d-%H%M%S.json", &local);
  return name;
}

// The path with its directory's symbolic links resolved; its last part stays as it is, since a
// save replaces that name, whatever it is. As given when the directory does not exist.
std::filesystem::path entryPath(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  const std::filesystem::path real = std::filesystem::canonical(dir, ec);
  return ec ? path : real / path.filename();
}

// A backup's save replaces target's name, and a link there would lead a reader to what it names:
// neither may be a file that the server's saves own.
Error refuseTheDataFilesOwn(const std::string& given, const std::filesystem::path& target) {
  const std::filesystem::path dataFile = entryPath(resolvedDataFile(given));
  std::error_code ec;
  std::filesystem::path followed = std::filesystem::weakly_canonical(target, ec);
  for (const std::filesystem::path& written : {entryPath(target), followed}) {
    if (written.empty()) continue;
    if (written == dataFile) {
      return Error::fail(target.string() + " ist die Datendatei selbst");
    }
    if (written == entryPath(lockFilePath(dataFile.string()))) {
      return Error::fail(target.string() + " ist die Sperrdatei der Datendatei");
    }
    if (written.parent_path() == dataFile.parent_path() &&
        isTempFileName(written.filename().string())) {
      return Error::fail(target.string() + " hat den Namen einer temporären Datei der Datendatei");
    }
  }
  return {};
}

}  // namespace

Result<std::string> resetPassword(const std::string& given, std::string_view name) {
  // As the server takes it: the file its saves replace, a link's target, with the lock beside it.
  const std::string dataFile = resolvedDataFile(given);
  struct stat old {};
  const bool known = ::stat(dataFile.c_str(), &old) == 0;
  // A store would make a fresh file where there is none; only a server makes a new one.
  if (!known && errno == ENOENT) return missing(dataFile);
  Store store;
  if (Error err = store.load(dataFile); !err.ok()) return err;
  // Nothing is handed out before the save: the caller prints the password once it succeeded.
  const HandOut notYet = [](std::string_view) { return Error(); };
  Result<std::string> password =
      resetPassword(store, name, notYet, auditEntry(kAdminActor, kActionUserResetPW, name, ""));
  if (!password.ok()) return Error::fail(std::string(name) + ": " + password.error().text());
  if (known) {
    if (Error err = giveBackOwner(dataFile, old); !err.ok()) return err;
  }
  return password;
}

Result<std::string> checkDataFile(const std::string& dataFile) {
  Result<StoredDB> stored = readStoredDB(dataFile);
  if (!stored.ok()) return stored.error();
  const DB& state = stored.value().State;

  std::string admins;
  std::size_t adminCount = 0;
  for (const User& user : state.Users) {
    if (!user.IsAdmin) continue;
    admins += (adminCount++ == 0 ? ": " : ", ") + user.Username;
  }
  std::size_t reported = 0;
  std::size_t reasons = 0;
  for (const Report& report : state.Reports) {
    if (report.Status == kStatusReported) ++reported;
    reasons += report.Reasons.size();
  }
  return "Datendatei " + dataFile + ": " + number(stored.value().Text.size()) + " Bytes, lesbar\n" +
         "Nutzer: " + number(state.Users.size()) + ", davon Admins: " + number(adminCount) +
         admins + "\n" + "Meldungen: " + number(state.Reports.size()) +
         ", davon Gemeldet: " + number(reported) +
         ", Bestätigt: " + number(state.Reports.size() - reported) + "\n" +
         "Gründe: " + number(reasons) + "\n" + "Audit-Einträge: " + number(state.Audit.size()) +
         "\n";
}

Result<std::string> backupDataFile(const std::string& dataFile, const std::string& destination,
                                   Overwrite overwrite) {
  std::error_code ec;
  std::filesystem::path target = destination;
  if (std::filesystem::is_directory(target, ec)) target /= backupFileName(std::time(nullptr));
  if (Error err = refuseTheDataFilesOwn(dataFile, target); !err.ok()) return err;
  if (overwrite == Overwrite::Refuse &&
      std::filesystem::symlink_status(target, ec).type() != std::filesystem::file_type::not_found) {
    return Error::fail(target.string() + ": " + std::string(kErrExists) +
                       " (--force ersetzt die Datei)");
  }
  Result<StoredDB> stored = readStoredDB(dataFile);
  if (!stored.ok()) return stored.error();
  if (Error err = writeDataFile(target.string(), stored.value().Text); !err.ok()) return err;
  return target.string();
}
