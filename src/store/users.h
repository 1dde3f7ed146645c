// Operations on db.Users. Lookups read the current snapshot; a change takes dbMu itself, releases
// it and returns once the change is saved. Passwords are hashed and checked outside dbMu. Names
// are matched byte for byte; the first user in list order counts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "config.h"
#include "store/error.h"
#include "store/records.h"

inline constexpr std::string_view kErrEmpty = "leer";
inline constexpr std::string_view kErrExists = "existiert bereits";
inline constexpr std::string_view kErrNotFound = "nicht gefunden";
inline constexpr std::string_view kErrLastAdminFlag = "letzter Admin darf nicht entfernt werden";
inline constexpr std::string_view kErrLastAdminDelete = "letzter Admin darf nicht gelöscht werden";
inline constexpr std::string_view kErrOwnAccount = "eigener Account kann nicht gelöscht werden";

// A copy of the user, or nullopt.
std::optional<User> getUser(std::string_view name);
// False when there is no such user.
bool isAdmin(std::string_view name);
bool isAdmin(const DB& state, std::string_view name);
// Whether some user of that name has this password (used exactly as passed). An unknown name
// costs one password check as well, so the time taken does not tell which names exist.
bool authenticate(std::string_view name, std::string_view password);

// kErrEmpty, kErrExists, or the save error.
Error createUser(std::string_view name, std::string_view password, bool admin);
// kErrNotFound, or the save error. The password is not validated.
Error setPassword(std::string_view name, std::string_view newPassword);
// kErrNotFound, kErrLastAdminFlag, or the save error.
Error setAdmin(std::string_view name, bool value);
// Checks in this order: kErrNotFound, kErrLastAdminDelete, kErrOwnAccount; or the save error.
Error deleteUser(std::string_view name, std::string_view actor);

enum class OwnPasswordChange { Changed, WrongOld, NoSuchUser };
// Replaces the password of name when oldPassword is its current one; a concurrent change of that
// password in between makes it check again. A save error is ignored: the change is in effect in
// memory and goes out with the next successful save.
OwnPasswordChange changeOwnPassword(std::string_view name, std::string_view oldPassword,
                                    std::string_view newPassword);

// At start: when the store has no user, creates the admin from ADMIN_USER/ADMIN_PASS (or "admin"
// and a generated password), saves (fatal on failure) and logs the notice. Returns setupInfo.
SetupInfo ensureAdmin();

// n characters drawn uniformly from the 60-character alphabet without I, O, l, 0 and 1.
std::string randomPassword(std::size_t n);
