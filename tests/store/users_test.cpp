#include "store/users.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <set>
#include <string>

#include "auth/password.h"
#include "store/db.h"
#include "support/store_fixture.h"

namespace {

class UsersTest : public StoreTest {
 protected:
  // Puts users into the store directly, with password "pw-<name>".
  static void seed(std::initializer_list<std::pair<const char*, bool>> users) {
    std::lock_guard lock(dbMu);
    for (const auto& [name, admin] : users) {
      db.Users.pushBack(User{name, hashPassword(std::string("pw-") + name, "salt"), admin, 1});
    }
    publishChange();
  }
  static std::vector<std::string> names() {
    std::lock_guard lock(dbMu);
    std::vector<std::string> out;
    for (const User& u : db.Users) out.push_back(u.Username);
    return out;
  }
};

// Sets or clears one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string errorText(const Error& err) { return err.ok() ? "ok" : err.text(); }

}  // namespace

TEST_F(UsersTest, LastAdminAndOwnAccountRulesInOrder) {
  seed({{"root", true}, {"bob", false}});
  const struct {
    const char* what;
    Error (*op)();
    std::string_view want;
  } steps[] = {
      {"delete unknown", [] { return deleteUser("ghost", "root"); }, kErrNotFound},
      {"delete unknown, case differs", [] { return deleteUser("Root", "root"); }, kErrNotFound},
      {"delete the only admin, by themself", [] { return deleteUser("root", "root"); },
       kErrLastAdminDelete},
      {"delete the only admin, by another", [] { return deleteUser("root", "bob"); },
       kErrLastAdminDelete},
      {"demote the only admin", [] { return setAdmin("root", false); }, kErrLastAdminFlag},
      {"promote an admin again", [] { return setAdmin("root", true); }, "ok"},
      {"demote a non-admin", [] { return setAdmin("bob", false); }, "ok"},
      {"set admin on unknown", [] { return setAdmin("ghost", true); }, kErrNotFound},
      {"promote bob", [] { return setAdmin("bob", true); }, "ok"},
      {"delete own account with two admins", [] { return deleteUser("root", "root"); },
       kErrOwnAccount},
      {"demote root with two admins", [] { return setAdmin("root", false); }, "ok"},
      {"delete own non-admin account", [] { return deleteUser("root", "root"); }, kErrOwnAccount},
      {"demote the last admin bob", [] { return setAdmin("bob", false); }, kErrLastAdminFlag},
      {"delete the non-admin root", [] { return deleteUser("root", "bob"); }, "ok"},
      {"delete root twice", [] { return deleteUser("root", "bob"); }, kErrNotFound},
  };
  for (const auto& step : steps) EXPECT_EQ(errorText(step.op()), step.want) << step.what;
  EXPECT_EQ(names(), std::vector<std::string>{"bob"});
  EXPECT_TRUE(isAdmin("bob"));
}

TEST_F(UsersTest, DeleteKeepsTheOrderOfTheOthers) {
  seed({{"a", true}, {"b", false}, {"c", false}, {"d", true}});
  ASSERT_TRUE(deleteUser("b", "a").ok());
  ASSERT_TRUE(deleteUser("d", "a").ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(UsersTest, CreateUser) {
  seed({{"anna", false}});
  EXPECT_EQ(errorText(createUser("", "pw", false)), kErrEmpty);
  EXPECT_EQ(errorText(createUser("x", "", false)), kErrEmpty);
  EXPECT_EQ(errorText(createUser("anna", "other", true)), kErrExists);
  EXPECT_EQ(errorText(createUser("Anna", "groß", true)), "ok");
  EXPECT_EQ(errorText(createUser(" anna", "pw", false)), "ok");
  EXPECT_EQ(names(), (std::vector<std::string>{"anna", "Anna", " anna"}));

  const std::optional<User> created = getUser("Anna");
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(created->IsAdmin);
  EXPECT_GT(created->CreatedAt, 0);
  EXPECT_EQ(created->PasswordHash.size(), 69u);
  EXPECT_TRUE(authenticate("Anna", "groß"));
  EXPECT_FALSE(authenticate("anna", "groß"));
  EXPECT_TRUE(authenticate("anna", "pw-anna"));
  EXPECT_FALSE(isAdmin("anna"));
  EXPECT_FALSE(isAdmin("nobody"));
  EXPECT_FALSE(getUser("ANNA").has_value());
}

TEST_F(UsersTest, AuthenticateUsesNameAndPasswordExactly) {
  seed({{"anna", false}});
  EXPECT_TRUE(authenticate("anna", "pw-anna"));
  EXPECT_FALSE(authenticate("anna", "pw-anna "));
  EXPECT_FALSE(authenticate("anna ", "pw-anna"));
  EXPECT_FALSE(authenticate("Anna", "pw-anna"));
  EXPECT_FALSE(authenticate("anna", ""));
  EXPECT_FALSE(authenticate("", ""));
}

TEST_F(UsersTest, AuthenticateTriesEveryUserOfThatName) {
  // Only a hand-edited data file can hold two users of one name.
  {
    std::lock_guard lock(dbMu);
    db.Users.pushBack(User{"twin", hashPassword("first", "s1"), false, 1});
    db.Users.pushBack(User{"twin", hashPassword("second", "s2"), true, 1});
    publishChange();
  }
  EXPECT_TRUE(authenticate("twin", "first"));
  EXPECT_TRUE(authenticate("twin", "second"));
  EXPECT_FALSE(isAdmin("twin"));  // the first of that name counts
}

TEST_F(UsersTest, SetPassword) {
  seed({{"anna", false}});
  EXPECT_EQ(errorText(setPassword("ghost", "x")), kErrNotFound);
  const std::string before = getUser("anna")->PasswordHash;
  ASSERT_TRUE(setPassword("anna", "neu").ok());
  EXPECT_TRUE(authenticate("anna", "neu"));
  EXPECT_FALSE(authenticate("anna", "pw-anna"));
  ASSERT_TRUE(setPassword("anna", "neu").ok());
  EXPECT_NE(getUser("anna")->PasswordHash, before);
  ASSERT_TRUE(setPassword("anna", "").ok());
  EXPECT_TRUE(authenticate("anna", ""));
}

TEST(RandomPassword, LengthAndAlphabet) {
  const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789@#%";
  for (const std::size_t n : {0u, 1u, 12u, 100u}) EXPECT_EQ(randomPassword(n).size(), n) << n;

  // 60000 characters: every one of the 60 shows up, and nothing else does.
  std::set<char> seen;
  for (int i = 0; i < 500; ++i) {
    for (const char c : randomPassword(120)) seen.insert(c);
  }
  EXPECT_EQ(seen, std::set<char>(alphabet.begin(), alphabet.end()));
  for (const char banned : std::string("IOl01")) EXPECT_EQ(seen.count(banned), 0u) << banned;
  EXPECT_NE(randomPassword(12), randomPassword(12));
}

class EnsureAdminTest : public UsersTest {
 protected:
  ScopedEnv user_{"ADMIN_USER", nullptr};
  ScopedEnv pass_{"ADMIN_PASS", nullptr};
};

TEST_F(EnsureAdminTest, GeneratedPasswordIsLogged) {
  testing::internal::CaptureStderr();
  const SetupInfo info = ensureAdmin();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(info.Created);
  EXPECT_EQ(info.Username, "admin");

  const std::string lead = ": Erstbenutzer angelegt: admin / ";
  const std::string tail = " (bitte ändern)\n";
  const std::size_t at = log.find(lead);
  ASSERT_NE(at, std::string::npos) << log;
  ASSERT_GE(log.size(), at + lead.size() + tail.size()) << log;
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
  const std::string password =
      log.substr(at + lead.size(), log.size() - tail.size() - at - lead.size());
  EXPECT_EQ(password.size(), 12u) << log;
  EXPECT_TRUE(authenticate("admin", password));
  EXPECT_TRUE(isAdmin("admin"));
  EXPECT_EQ(names(), std::vector<std::string>{"admin"});
}

TEST_F(EnsureAdminTest, GivenPasswordIsNotLogged) {
  ScopedEnv user{"ADMIN_USER", " chef "};
  ScopedEnv pass{"ADMIN_PASS", " Start 1 "};
  testing::internal::CaptureStderr();
  const SetupInfo info = ensureAdmin();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(info.Created);
  EXPECT_EQ(info.Username, " chef ");
  const std::string notice = ": Erstbenutzer angelegt:  chef  (bitte ändern)\n";
  ASSERT_GE(log.size(), notice.size()) << log;
  EXPECT_EQ(log.substr(log.size() - notice.size()), notice) << log;
  EXPECT_EQ(log.find("Start 1"), std::string::npos) << log;
  // Used exactly as read, blanks included.
  EXPECT_TRUE(authenticate(" chef ", " Start 1 "));
  EXPECT_FALSE(authenticate("chef", "Start 1"));
  EXPECT_TRUE(isAdmin(" chef "));
}

TEST_F(EnsureAdminTest, EmptyVariablesCountAsUnset) {
  ScopedEnv user{"ADMIN_USER", ""};
  ScopedEnv pass{"ADMIN_PASS", ""};
  testing::internal::CaptureStderr();
  const SetupInfo info = ensureAdmin();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(info.Username, "admin");
  EXPECT_NE(log.find("Erstbenutzer angelegt: admin / "), std::string::npos) << log;
}

TEST_F(EnsureAdminTest, StoreWithAnyUserGetsNoFirstAccount) {
  seed({{"bob", false}});
  ScopedEnv pass{"ADMIN_PASS", "x"};
  testing::internal::CaptureStderr();
  const SetupInfo info = ensureAdmin();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(info.Created);
  EXPECT_EQ(info.Username, "");
  EXPECT_EQ(names(), std::vector<std::string>{"bob"});
}

TEST_F(EnsureAdminTest, FailedFirstSaveEndsTheStart) {
  dataFile = (dir() / "missing" / "data.json").string();
  EXPECT_EXIT(ensureAdmin(), testing::ExitedWithCode(1), "");
}
