#include "store/users.h"

#include <algorithm>
#include <memory>

#include "auth/crypto.h"
#include "auth/password.h"
#include "log.h"
#include "store/audit.h"
#include "store/store.h"
#include "text/time_format.h"
#include "text/unicode.h"

namespace {

const User* findIn(const DB& state, std::string_view name) {
  const std::size_t i = indexOf(state.Users, name, &User::Username);
  return i == state.Users.size() ? nullptr : &state.Users[i];
}

// When user is an admin and the count is 1, that one must be user. With two admins the count is 2
// and either may go.
bool isOnlyAdmin(const List<User>& users, const User& user) {
  return user.IsAdmin && std::ranges::count_if(users, [](const User& u) { return u.IsAdmin; }) == 1;
}

Error notFound() { return Error::fail(std::string(kErrNotFound)); }

// A well-formed hash that no password a user can type yields.
constexpr std::string_view kUnknownUserHash =
    "cvVENCwhZGfAZf502RqBQCgWhMmEq9e78buw9cFcf54=:AAECAwQFBgcICQoLDA0ODw==";

constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789@#%";
// 24 capitals, 25 small letters, 8 digits and 3 signs make 60; the numbers explained in
// randomPassword rest on this size.
static_assert(kPasswordAlphabet.size() == 60);

// A new user of that name, unless one has it.
Error addUser(Store& store, std::string_view name, std::string_view password, bool admin) {
  Result<std::string> hash = hashWithNewSalt(password);
  if (!hash.ok()) return hash.error();
  return store.apply([&](Draft& draft) {
    if (findIn(draft.read(), name) != nullptr) return Error::fail(std::string(kErrExists));
    draft.write().Users.pushBack(
        User{std::string(name), std::move(hash.value()), admin, nowUnix()});
    return Error();
  });
}

}  // namespace

std::optional<User> getUser(const Store& store, std::string_view name) {
  const std::shared_ptr<const DB> state = store.snapshot();
  const User* user = findIn(*state, name);
  return user != nullptr ? std::optional<User>(*user) : std::nullopt;
}

bool isAdmin(const Store& store, std::string_view name) { return isAdmin(*store.snapshot(), name); }

bool isAdmin(const DB& state, std::string_view name) {
  const User* user = findIn(state, name);
  return user != nullptr && user->IsAdmin;
}

bool authenticate(const Store& store, std::string_view name, std::string_view password) {
  const std::shared_ptr<const DB> state = store.snapshot();
  bool known = false;
  for (const User& user : state->Users) {
    if (user.Username != name) continue;
    known = true;
    if (verifyPassword(password, user.PasswordHash)) return true;
  }
  if (!known) (void)verifyPassword(password, kUnknownUserHash);
  return false;
}

Error createUser(Store& store, std::string_view name, std::string_view password, bool admin) {
  if (name.empty() || password.empty()) return Error::fail(std::string(kErrEmpty));
  if (hasControlCharacter(name)) return Error::fail(std::string(kErrInvalidChars));
  return addUser(store, name, password, admin);
}

Error setPassword(Store& store, std::string_view name, std::string_view newPassword,
                  std::optional<AuditEntry> record) {
  Result<std::string> hash = hashWithNewSalt(newPassword);
  if (!hash.ok()) return hash.error();
  return store.apply([&](Draft& draft) {
    const std::size_t i = indexOf(draft.read().Users, name, &User::Username);
    if (i == draft.read().Users.size()) return notFound();
    draft.write().Users.update(i, [&](User& user) { user.PasswordHash = std::move(hash.value()); });
    if (record) addAudit(draft.write(), std::move(*record));
    return Error();
  });
}

Error setAdmin(Store& store, std::string_view name, bool value) {
  return store.apply([&](Draft& draft) {
    const List<User>& users = draft.read().Users;
    const std::size_t i = indexOf(users, name, &User::Username);
    if (i == users.size()) return notFound();
    if (!value && isOnlyAdmin(users, users[i])) return Error::fail(std::string(kErrLastAdminFlag));
    draft.write().Users.update(i, [value](User& user) { user.IsAdmin = value; });
    return Error();
  });
}

Error deleteUser(Store& store, std::string_view name, std::string_view actor) {
  return store.apply([&](Draft& draft) {
    const List<User>& users = draft.read().Users;
    const std::size_t i = indexOf(users, name, &User::Username);
    if (i == users.size()) return notFound();
    if (isOnlyAdmin(users, users[i])) return Error::fail(std::string(kErrLastAdminDelete));
    if (name == actor) return Error::fail(std::string(kErrOwnAccount));
    draft.write().Users.erase(i);
    return Error();
  });
}

Result<OwnPasswordChange> changeOwnPassword(Store& store, std::string_view name,
                                            std::string_view oldPassword,
                                            std::string_view newPassword) {
  for (;;) {
    std::string checked;  // the hash oldPassword was found to match
    {
      const std::shared_ptr<const DB> state = store.snapshot();
      const User* user = findIn(*state, name);
      if (user == nullptr) return OwnPasswordChange::NoSuchUser;
      checked = user->PasswordHash;
    }
    if (!verifyPassword(oldPassword, checked)) return OwnPasswordChange::WrongOld;
    Result<std::string> hash = hashWithNewSalt(newPassword);
    if (!hash.ok()) return hash.error();
    enum class Step { Done, NoSuchUser, CheckAgain };
    const Result<Step> step = store.apply([&](Draft& draft) {
      const std::size_t i = indexOf(draft.read().Users, name, &User::Username);
      if (i == draft.read().Users.size()) return Step::NoSuchUser;
      if (draft.read().Users[i].PasswordHash != checked) return Step::CheckAgain;
      draft.write().Users.update(i,
                                 [&](User& user) { user.PasswordHash = std::move(hash.value()); });
      return Step::Done;
    });
    if (!step.ok()) return OwnPasswordChange::ChangedNotSaved;
    if (step.value() == Step::CheckAgain) continue;
    return step.value() == Step::Done ? OwnPasswordChange::Changed : OwnPasswordChange::NoSuchUser;
  }
}

Result<SetupInfo> ensureAdmin(Store& store, std::string_view name, std::string_view password) {
  if (!store.snapshot()->Users.empty()) return SetupInfo{};
  Result<std::string> chosen = password.empty() ? randomPassword(12) : std::string(password);
  if (!chosen.ok()) return chosen.error();
  // Not createUser: the setting is taken exactly as it is, without its checks.
  if (Error err = addUser(store, name, chosen.value(), true); !err.ok()) return err;
  // A password given by the caller is not repeated in the log.
  std::string notice = "Erstbenutzer angelegt: " + std::string(name);
  if (password.empty()) notice += " / " + chosen.value();
  logLine(notice + " (bitte ändern)");
  return SetupInfo{true, std::string(name)};
}

Result<std::string> resetPassword(Store& store, std::string_view name, const HandOut& handOut,
                                  std::optional<AuditEntry> record) {
  Result<std::string> password = randomPassword(kResetPasswordLength);
  if (!password.ok()) return password;
  if (Error err = handOut(password.value()); !err.ok()) return err;
  if (Error err = setPassword(store, name, password.value(), std::move(record)); !err.ok()) {
    return err;
  }
  return password;
}

Result<std::string> randomPassword(std::size_t n) {
  // Bytes of 240 and above are drawn again: 240 is the largest multiple of 60 below 256, so
  // every character stays equally likely.
  constexpr unsigned kLimit = 256 / kPasswordAlphabet.size() * kPasswordAlphabet.size();
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    // Asks for 8 bytes more than are missing, to make a second draw rare: for 12 characters it
    // reads 20 bytes, and at least 9 of them must be rejected before it draws again.
    Result<std::string> bytes = randomBytes(n - out.size() + 8);
    // A guessable password must never be handed out.
    if (!bytes.ok()) return bytes.error();
    for (const char b : bytes.value()) {
      // Plain char may be signed: a byte of 200 could then be negative, pass the limit test
      // wrongly and give a wrong index.
      const auto value = static_cast<unsigned char>(b);
      // Byte 239 gives 239 % 60 = 59, the last character; 240 is skipped. The length test discards
      // the surplus bytes once n characters are there.
      if (value < kLimit && out.size() < n)
        out += kPasswordAlphabet[value % kPasswordAlphabet.size()];
    }
  }
  return out;
}
