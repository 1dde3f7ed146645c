#include "admin/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>

#include "store/audit.h"
#include "store/data_file.h"
#include "store/data_file_lock.h"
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
  // readWholeFile succeeds with an empty optional when there is no file, so this case is separate
  // from a read error.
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

}  // namespace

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

Result<std::string> backupDataFile(const std::string& dataFile, const std::string& destination,
                                   Overwrite overwrite) {
  std::error_code ec;
  fs::path target = destination;
  if (fs::is_directory(target, ec)) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[sizeof "pellomar-YYYYMMDD-HHMMSS.json"];
    std::strftime(name, sizeof name, "pellomar-%Y%m%d-%H%M%S.json", &local);
    target /= name;
  }
  if (Error err = refuseTheDataFilesOwn(dataFile, target); !err.ok()) return err;
  if (overwrite == Overwrite::Refuse &&
      fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
    return Error::fail(target.string() + ": " + std::string(kErrExists) +
                       " (--force ersetzt die Datei)");
  }
  Result<StoredDB> stored = readStoredDB(dataFile);
  if (!stored.ok()) return stored.error();
  if (Error err = writeDataFile(target.string(), stored.value().Text); !err.ok()) return err;
  return target.string() + "\n";
}
