// Operations on the accounts of a store. Lookups read its snapshot; a change returns once it is
// saved. Passwords are hashed and checked outside the store's lock. Names are matched byte for
// byte; the first user in list order counts.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "store/records.h"

class Store;

inline constexpr std::string_view kErrEmpty = "leer";
inline constexpr std::string_view kErrInvalidChars = "ungültige Zeichen";
inline constexpr std::string_view kErrExists = "existiert bereits";
inline constexpr std::string_view kErrNotFound = "nicht gefunden";
inline constexpr std::string_view kErrLastAdminFlag = "letzter Admin darf nicht entfernt werden";
inline constexpr std::string_view kErrLastAdminDelete = "letzter Admin darf nicht gelöscht werden";
inline constexpr std::string_view kErrOwnAccount = "eigener Account kann nicht gelöscht werden";

// A copy of the user, or nullopt.
std::optional<User> getUser(const Store& store, std::string_view name);
// False when there is no such user.
bool isAdmin(const Store& store, std::string_view name);
bool isAdmin(const DB& state, std::string_view name);
// Whether some user of that name has this password. An unknown name costs one password check as
// well, so the time taken does not tell which names exist.
bool authenticate(const Store& store, std::string_view name, std::string_view password);

// kErrEmpty, kErrInvalidChars (hasControlCharacter), kErrExists, the random source's error
// (nothing is stored then), or the save error.
Error createUser(Store& store, std::string_view name, std::string_view password, bool admin);
// kErrNotFound, the random source's error (the old hash stays then), or the save error. The
// password is not validated. A record given goes to the audit log in the same change.
Error setPassword(Store& store, std::string_view name, std::string_view newPassword,
                  std::optional<AuditEntry> record = std::nullopt);
// kErrNotFound, kErrLastAdminFlag, or the save error.
Error setAdmin(Store& store, std::string_view name, bool value);
// Checks in this order: kErrNotFound, kErrLastAdminDelete, kErrOwnAccount; or the save error.
Error deleteUser(Store& store, std::string_view name, std::string_view actor);

enum class OwnPasswordChange { Changed, ChangedNotSaved, WrongOld, NoSuchUser };
// Replaces the password of name when oldPassword is its current one; a concurrent change of that
// password in between makes it check again. The random source's error leaves the old hash; a
// failed save leaves the change in memory for the next save (ChangedNotSaved).
Result<OwnPasswordChange> changeOwnPassword(Store& store, std::string_view name,
                                            std::string_view oldPassword,
                                            std::string_view newPassword);

// Whether the first-start check created the first account, and its name.
struct SetupInfo {
  bool Created = false;
  std::string Username;
};

// At start: when the store has no user, creates the admin name with password (a generated one
// when empty) as createUser does, saves and logs the notice, naming the password only when
// generated. createUser's or the random source's error, and then no notice.
Result<SetupInfo> ensureAdmin(Store& store, std::string_view name, std::string_view password);

// The length of the password that a reset hands out.
inline constexpr std::size_t kResetPasswordLength = 12;

// Who receives a reset's password, before the store changes; an error keeps the old password.
using HandOut = std::function<Error(std::string_view password)>;
// A reset of name's password: kResetPasswordLength characters from randomPassword, given to
// handOut (also for a name no user has), then set by setPassword with record. The password, or
// the random source's error, handOut's, or setPassword's; the old password stays unless
// setPassword's change was made.
Result<std::string> resetPassword(Store& store, std::string_view name, const HandOut& handOut,
                                  std::optional<AuditEntry> record = std::nullopt);

// n characters drawn uniformly from the 60-character alphabet without I, O, l, 0 and 1, or the
// random source's error.
Result<std::string> randomPassword(std::size_t n);
