/*
 * Works directly on the data file for administration: sets a new random password for a user,
 * summarises the contents, or copies the file elsewhere. Each command first loads the file through
 * readStoredDB, so a file that is missing or does not parse ends it with an error before anything
 * is written. Only resetPassword changes the data file, and only it takes the lock; the other two
 * just read it. Results come back as text or an Error, and nothing is printed here.
 */
#include "admin/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "auth/password.h"
#include "store/audit.h"
#include "store/data_file.h"
#include "store/data_file_lock.h"
#include "store/data_file_writer.h"
#include "store/durable_file.h"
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
  // readWholeFile succeeds with an empty optional when there is no file, so this case is separate
  // from a read error.
  if (!text.value()) return missing(dataFile);
  Result<DB> parsed = parseDB(*text.value());
  if (!parsed.ok()) return Error::fail(dataFile + ": " + parsed.error().text());
  return StoredDB{std::move(*text.value()), std::move(parsed.value())};
}

// Writes bytes over dataFile through the store's durable save; the new file gets the old one's
// owner back, since the tool usually runs as root for a service that runs as another user.
Error replaceKeepingOwner(const std::string& dataFile, std::string_view bytes) {
  // Taken before the write, because afterwards the path names the new file. If stat fails, the
  // chown is skipped.
  struct stat old {};
  const bool known = ::stat(dataFile.c_str(), &old) == 0;
  Error err = writeDataFile(dataFile, bytes);
  if (!err.ok()) return err;
  if (known && ::chown(dataFile.c_str(), old.st_uid, old.st_gid) != 0) {
    return Error::fail("chown " + dataFile + ": " + std::strerror(errno));
  }
  return {};
}

std::string number(std::size_t n) { return std::to_string(n); }

}  // namespace

Result<std::string> resetPassword(const std::string& given, std::string_view name) {
  // As the server takes it: the lock it holds and the file its saves replace are the target's.
  const std::string dataFile = resolvedDataFile(given);
  // Taken before the read and held until the return, so the read, the change and the write belong
  // together.
  Result<DataFileLock> lock = DataFileLock::acquire(dataFile);
  if (!lock.ok()) return lock.error();
  Result<StoredDB> stored = readStoredDB(dataFile);
  if (!stored.ok()) return stored.error();
  DB& state = stored.value().State;

  std::size_t i = 0;
  while (i < state.Users.size() && state.Users[i].Username != name) ++i;
  if (i == state.Users.size()) return missing(std::string(name));
  Result<std::string> password = randomPassword(kResetPasswordLength);
  if (!password.ok()) return password.error();
  Result<std::string> hash = hashWithNewSalt(password.value());
  if (!hash.ok()) return hash.error();
  // Changes only the copy in memory. Any failure up to here leaves the file as it was.
  state.Users.update(i, [&](User& user) { user.PasswordHash = std::move(hash.value()); });
  addAudit(state, auditEntry(kAdminActor, kActionUserResetPW, name, ""));

  if (Error err = replaceKeepingOwner(dataFile, serializeDB(state)); !err.ok()) return err;
  // The plain password is handed out only once its hash has been saved.
  return std::move(password.value());
}

Result<std::string> checkDataFile(const std::string& dataFile) {
  Result<StoredDB> stored = readStoredDB(dataFile);
  if (!stored.ok()) return stored.error();
  const DB& state = stored.value().State;

  std::string admins;
  std::size_t adminCount = 0;
  for (const User& user : state.Users) {
    if (!user.IsAdmin) continue;
    // Two admins a and b give ": a, b"; with none the text stays empty and the line ends after the
    // 0.
    admins += (adminCount++ == 0 ? ": " : ", ") + user.Username;
  }
  std::size_t reported = 0;
  std::size_t reasons = 0;
  for (const Report& report : state.Reports) {
    if (report.Status == kStatusReported) ++reported;
    reasons += report.Reasons.size();
  }
  // Bestätigt is the remainder, so every status other than kStatusReported counts there: 10
  // reports with 3 reported show 7.
  return "Datendatei " + dataFile + ": " + number(stored.value().Text.size()) + " Bytes, lesbar\n" +
         "Nutzer: " + number(state.Users.size()) + ", davon Admins: " + number(adminCount) +
         admins + "\n" + "Meldungen: " + number(state.Reports.size()) +
         ", davon Gemeldet: " + number(reported) +
         ", Bestätigt: " + number(state.Reports.size() - reported) + "\n" +
         "Gründe: " + number(reasons) + "\n" + "Audit-Einträge: " + number(state.Audit.size()) +
         "\n";
}

Error backupDataFile(const std::string& dataFile, const std::string& destination) {
  std::error_code ec;
  // Compares the files themselves, so another spelling or a link to the data file is caught too. A
  // destination that does not exist yet yields false, and the copy goes ahead.
  if (std::filesystem::equivalent(dataFile, destination, ec)) {
    return Error::fail(destination + " ist die Datendatei selbst");
  }
  Result<StoredDB> stored = readStoredDB(dataFile);
  if (!stored.ok()) return stored.error();
  // Writes the bytes as read, not a new serialization; parsing served only to reject an unreadable
  // file.
  return writeDataFile(destination, stored.value().Text);
}
