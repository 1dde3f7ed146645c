#include "store/users.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "auth/crypto.h"
#include "auth/password.h"
#include "log.h"
#include "store/db.h"
#include "text/time_format.h"

namespace {

// The index of the first user of that name, or users.size().
std::size_t indexOf(const List<User>& users, std::string_view name) {
  return static_cast<std::size_t>(
      std::ranges::find(users, name, &User::Username) - users.begin());
}

const User* findIn(const DB& state, std::string_view name) {
  const std::size_t i = indexOf(state.Users, name);
  return i == state.Users.size() ? nullptr : &state.Users[i];
}

// Caller holds dbMu.
bool isOnlyAdmin(const User& user) {
  return user.IsAdmin && std::ranges::count_if(db.Users, [](const User& u) { return u.IsAdmin; }) == 1;
}

// Runs change (which returns an Error) on db under dbMu; when it succeeds, publishes and saves.
template <class Change>
Error changeAndSave(Change&& change) {
  ChangeID made = 0;
  {
    std::lock_guard lock(dbMu);
    if (Error err = change(); !err.ok()) return err;
    made = publishChange();
  }
  return saveDB(made);
}

Error notFound() { return Error::fail(std::string(kErrNotFound)); }

// A well-formed hash that no password a user can type yields.
constexpr std::string_view kUnknownUserHash =
    "cvVENCwhZGfAZf502RqBQCgWhMmEq9e78buw9cFcf54=:AAECAwQFBgcICQoLDA0ODw==";

constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789@#%";
static_assert(kPasswordAlphabet.size() == 60);

}  // namespace

std::optional<User> getUser(std::string_view name) {
  const std::shared_ptr<const DB> state = dbSnapshot();
  const User* user = findIn(*state, name);
  if (user == nullptr) return std::nullopt;
  return *user;
}

bool isAdmin(std::string_view name) { return isAdmin(*dbSnapshot(), name); }

bool isAdmin(const DB& state, std::string_view name) {
  const User* user = findIn(state, name);
  return user != nullptr && user->IsAdmin;
}

bool authenticate(std::string_view name, std::string_view password) {
  const std::shared_ptr<const DB> state = dbSnapshot();
  bool known = false;
  for (const User& user : state->Users) {
    if (user.Username != name) continue;
    known = true;
    if (verifyPassword(password, user.PasswordHash)) return true;
  }
  if (!known) (void)verifyPassword(password, kUnknownUserHash);
  return false;
}

Error createUser(std::string_view name, std::string_view password, bool admin) {
  if (name.empty() || password.empty()) return Error::fail(std::string(kErrEmpty));
  Result<std::string> hash = hashWithNewSalt(password);
  if (!hash.ok()) return hash.error();
  return changeAndSave([&] {
    if (indexOf(db.Users, name) != db.Users.size()) return Error::fail(std::string(kErrExists));
    db.Users.pushBack(User{std::string(name), std::move(hash.value()), admin, nowUnix()});
    return Error();
  });
}

Error setPassword(std::string_view name, std::string_view newPassword) {
  Result<std::string> hash = hashWithNewSalt(newPassword);
  if (!hash.ok()) return hash.error();
  return changeAndSave([&] {
    const std::size_t i = indexOf(db.Users, name);
    if (i == db.Users.size()) return notFound();
    db.Users.update(i, [&](User& user) { user.PasswordHash = std::move(hash.value()); });
    return Error();
  });
}

Error setAdmin(std::string_view name, bool value) {
  return changeAndSave([&] {
    const std::size_t i = indexOf(db.Users, name);
    if (i == db.Users.size()) return notFound();
    if (!value && isOnlyAdmin(db.Users[i])) return Error::fail(std::string(kErrLastAdminFlag));
    db.Users.update(i, [value](User& user) { user.IsAdmin = value; });
    return Error();
  });
}

Error deleteUser(std::string_view name, std::string_view actor) {
  return changeAndSave([&] {
    const std::size_t i = indexOf(db.Users, name);
    if (i == db.Users.size()) return notFound();
    if (isOnlyAdmin(db.Users[i])) return Error::fail(std::string(kErrLastAdminDelete));
    if (name == actor) return Error::fail(std::string(kErrOwnAccount));
    db.Users.erase(i);
    return Error();
  });
}

Result<OwnPasswordChange> changeOwnPassword(std::string_view name, std::string_view oldPassword,
                                            std::string_view newPassword) {
  for (;;) {
    std::string checked;  // the hash oldPassword was found to match
    {
      const std::shared_ptr<const DB> state = dbSnapshot();
      const User* user = findIn(*state, name);
      if (user == nullptr) return OwnPasswordChange::NoSuchUser;
      checked = user->PasswordHash;
    }
    if (!verifyPassword(oldPassword, checked)) return OwnPasswordChange::WrongOld;
    Result<std::string> hash = hashWithNewSalt(newPassword);
    if (!hash.ok()) return hash.error();
    ChangeID made = 0;
    {
      std::lock_guard lock(dbMu);
      const std::size_t i = indexOf(db.Users, name);
      if (i == db.Users.size()) return OwnPasswordChange::NoSuchUser;
      if (db.Users[i].PasswordHash != checked) continue;
      db.Users.update(i, [&](User& user) { user.PasswordHash = std::move(hash.value()); });
      made = publishChange();
    }
    (void)saveDB(made);
    return OwnPasswordChange::Changed;
  }
}

Result<SetupInfo> ensureAdmin(std::string_view name, std::string_view password) {
  if (!dbSnapshot()->Users.empty()) return SetupInfo{};
  Result<std::string> chosen = password.empty() ? randomPassword(12) : std::string(password);
  if (!chosen.ok()) return chosen.error();
  Result<std::string> hash = hashWithNewSalt(chosen.value());
  if (!hash.ok()) return hash.error();
  ChangeID made = 0;
  {
    std::lock_guard lock(dbMu);
    db.Users.pushBack(User{std::string(name), std::move(hash.value()), true, nowUnix()});
    made = publishChange();
  }
  if (Error err = saveDB(made); !err.ok()) return err;
  // A password given by the caller is not repeated in the log.
  std::string notice = "Erstbenutzer angelegt: " + std::string(name);
  if (password.empty()) notice += " / " + chosen.value();
  logLine(notice + " (bitte ändern)");
  return SetupInfo{true, std::string(name)};
}

Result<std::string> randomPassword(std::size_t n) {
  // Bytes of 240 and above are drawn again: 240 is the largest multiple of 60 below 256, so
  // every character stays equally likely.
  constexpr unsigned kLimit = 256 / kPasswordAlphabet.size() * kPasswordAlphabet.size();
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    Result<std::string> bytes = randomBytes(n - out.size() + 8);
    // A guessable password must never be handed out.
    if (!bytes.ok()) return bytes.error();
    for (const char b : bytes.value()) {
      const auto value = static_cast<unsigned char>(b);
      if (value < kLimit && out.size() < n)
        out += kPasswordAlphabet[value % kPasswordAlphabet.size()];
    }
  }
  return out;
}
