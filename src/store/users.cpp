#include "store/users.h"

#include <algorithm>
#include <mutex>

#include "auth/crypto.h"
#include "auth/password.h"
#include "log.h"
#include "store/db.h"
#include "text/time_format.h"

namespace {

// Caller holds dbMu.
User* findUser(std::string_view name) {
  for (User& user : db.Users.Items) {
    if (user.Username == name) return &user;
  }
  return nullptr;
}

// Caller holds dbMu.
bool isOnlyAdmin(const User& user) {
  return user.IsAdmin && std::count_if(db.Users.Items.begin(), db.Users.Items.end(),
                                       [](const User& u) { return u.IsAdmin; }) == 1;
}

// Caller holds dbMu.
void appendUser(std::string_view name, std::string_view password, bool admin) {
  db.Users.pushBack(User{std::string(name), hashWithNewSalt(password), admin, nowUnix()});
}

constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789@#%";
static_assert(kPasswordAlphabet.size() == 60);

}  // namespace

std::optional<User> getUser(std::string_view name) {
  std::lock_guard lock(dbMu);
  const User* user = findUser(name);
  if (user == nullptr) return std::nullopt;
  return *user;
}

bool isAdmin(std::string_view name) {
  std::lock_guard lock(dbMu);
  const User* user = findUser(name);
  return user != nullptr && user->IsAdmin;
}

bool authenticate(std::string_view name, std::string_view password) {
  std::lock_guard lock(dbMu);
  return std::any_of(db.Users.Items.begin(), db.Users.Items.end(), [&](const User& user) {
    return user.Username == name && verifyPassword(password, user.PasswordHash);
  });
}

Error createUser(std::string_view name, std::string_view password, bool admin) {
  if (name.empty() || password.empty()) return Error::fail(std::string(kErrEmpty));
  std::lock_guard lock(dbMu);
  if (findUser(name) != nullptr) return Error::fail(std::string(kErrExists));
  appendUser(name, password, admin);
  return saveDB();
}

Error setPassword(std::string_view name, std::string_view newPassword) {
  std::lock_guard lock(dbMu);
  User* user = findUser(name);
  if (user == nullptr) return Error::fail(std::string(kErrNotFound));
  user->PasswordHash = hashWithNewSalt(newPassword);
  return saveDB();
}

Error setAdmin(std::string_view name, bool value) {
  std::lock_guard lock(dbMu);
  User* user = findUser(name);
  if (user == nullptr) return Error::fail(std::string(kErrNotFound));
  if (!value && isOnlyAdmin(*user)) return Error::fail(std::string(kErrLastAdminFlag));
  user->IsAdmin = value;
  return saveDB();
}

Error deleteUser(std::string_view name, std::string_view actor) {
  std::lock_guard lock(dbMu);
  User* user = findUser(name);
  if (user == nullptr) return Error::fail(std::string(kErrNotFound));
  if (isOnlyAdmin(*user)) return Error::fail(std::string(kErrLastAdminDelete));
  if (name == actor) return Error::fail(std::string(kErrOwnAccount));
  db.Users.Items.erase(db.Users.Items.begin() + (user - db.Users.Items.data()));
  return saveDB();
}

SetupInfo ensureAdmin() {
  std::lock_guard lock(dbMu);
  if (!db.Users.Items.empty()) return {};
  const std::string name = envOr("ADMIN_USER", "admin");
  const std::string given = envOr("ADMIN_PASS", "");
  const std::string password = given.empty() ? randomPassword(12) : given;
  appendUser(name, password, true);
  if (Error err = saveDB(); !err.ok()) fatal(err.text());
  // A password given through the environment is not repeated in the log.
  if (given.empty()) {
    logLine("Erstbenutzer angelegt: " + name + " / " + password + " (bitte ändern)");
  } else {
    logLine("Erstbenutzer angelegt: " + name + " (bitte ändern)");
  }
  return {true, name};
}

std::string randomPassword(std::size_t n) {
  // Bytes of 240 and above are drawn again: 240 is the largest multiple of 60 below 256, so
  // every character stays equally likely.
  constexpr unsigned kLimit = 256 / kPasswordAlphabet.size() * kPasswordAlphabet.size();
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    Result<std::string> bytes = randomBytes(n - out.size() + 8);
    // A guessable password must never be handed out; without a random source nothing is safe.
    if (!bytes.ok()) fatal(bytes.error().text());
    for (const char b : bytes.value()) {
      const auto value = static_cast<unsigned char>(b);
      if (value < kLimit && out.size() < n)
        out += kPasswordAlphabet[value % kPasswordAlphabet.size()];
    }
  }
  return out;
}
