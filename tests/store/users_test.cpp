#include "store/users.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "auth/password.h"
#include "store/audit.h"
#include "store/data_file_writer.h"
#include "store/store.h"
#include "support/failing_random.h"
#include "support/store_fixture.h"

namespace {

class UsersTest : public StoreTest {
 protected:
  // Puts users into the store directly, with password "pw-<name>".
  void seed(std::initializer_list<std::pair<const char*, bool>> users) {
    changeStore([&](DB& db) {
      for (const auto& [name, admin] : users) {
        db.Users.pushBack(User{name, hashPassword(std::string("pw-") + name, "salt"), admin, 1});
      }
    });
  }
  std::vector<std::string> names() {
    const std::shared_ptr<const DB> held = store().snapshot();
    const DB& db = *held;
    std::vector<std::string> out;
    for (const User& u : db.Users) out.push_back(u.Username);
    return out;
  }
};

std::string errorText(const Error& err) { return err.ok() ? "ok" : err.text(); }

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST_F(UsersTest, LastAdminAndOwnAccountRulesInOrder) {
  seed({{"root", true}, {"bob", false}});
  const struct {
    const char* what;
    std::function<Error()> op;
    std::string_view want;
  } steps[] = {
      {"delete unknown", [this] { return deleteUser(store(), "ghost", "root"); }, kErrNotFound},
      {"delete unknown, case differs", [this] { return deleteUser(store(), "Root", "root"); },
       kErrNotFound},
      {"delete the only admin, by themself", [this] { return deleteUser(store(), "root", "root"); },
       kErrLastAdminDelete},
      {"delete the only admin, by another", [this] { return deleteUser(store(), "root", "bob"); },
       kErrLastAdminDelete},
      {"demote the only admin", [this] { return setAdmin(store(), "root", false); },
       kErrLastAdminFlag},
      {"promote an admin again", [this] { return setAdmin(store(), "root", true); }, "ok"},
      {"demote a non-admin", [this] { return setAdmin(store(), "bob", false); }, "ok"},
      {"set admin on unknown", [this] { return setAdmin(store(), "ghost", true); }, kErrNotFound},
      {"promote bob", [this] { return setAdmin(store(), "bob", true); }, "ok"},
      {"delete own account with two admins", [this] { return deleteUser(store(), "root", "root"); },
       kErrOwnAccount},
      {"demote root with two admins", [this] { return setAdmin(store(), "root", false); }, "ok"},
      {"delete own non-admin account", [this] { return deleteUser(store(), "root", "root"); },
       kErrOwnAccount},
      {"demote the last admin bob", [this] { return setAdmin(store(), "bob", false); },
       kErrLastAdminFlag},
      {"delete the non-admin root", [this] { return deleteUser(store(), "root", "bob"); }, "ok"},
      {"delete root twice", [this] { return deleteUser(store(), "root", "bob"); }, kErrNotFound},
  };
  for (const auto& step : steps) EXPECT_EQ(errorText(step.op()), step.want) << step.what;
  EXPECT_EQ(names(), std::vector<std::string>{"bob"});
  EXPECT_TRUE(isAdmin(store(), "bob"));
}

TEST_F(UsersTest, DeleteKeepsTheOrderOfTheOthers) {
  seed({{"a", true}, {"b", false}, {"c", false}, {"d", true}});
  ASSERT_TRUE(deleteUser(store(), "b", "a").ok());
  ASSERT_TRUE(deleteUser(store(), "d", "a").ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "c"}));
}

TEST_F(UsersTest, CreateUser) {
  seed({{"anna", false}});
  EXPECT_EQ(errorText(createUser(store(), "", "pw", false)), kErrEmpty);
  EXPECT_EQ(errorText(createUser(store(), "x", "", false)), kErrEmpty);
  EXPECT_EQ(errorText(createUser(store(), "anna", "other", true)), kErrExists);
  EXPECT_EQ(errorText(createUser(store(), "an\nna", "pw", false)), kErrInvalidChars);
  EXPECT_EQ(errorText(createUser(store(), "\u2067anna", "pw", false)), kErrInvalidChars);
  EXPECT_EQ(errorText(createUser(store(), "Anna", "groß", true)), "ok");
  EXPECT_EQ(errorText(createUser(store(), " anna", "pw", false)), "ok");
  EXPECT_EQ(names(), (std::vector<std::string>{"anna", "Anna", " anna"}));

  const std::optional<User> created = getUser(store(), "Anna");
  ASSERT_TRUE(created.has_value());
  EXPECT_TRUE(created->IsAdmin);
  EXPECT_GT(created->CreatedAt, 0);
  EXPECT_EQ(created->PasswordHash.size(), 69u);
  EXPECT_TRUE(authenticate(store(), "Anna", "groß"));
  EXPECT_FALSE(authenticate(store(), "anna", "groß"));
  EXPECT_TRUE(authenticate(store(), "anna", "pw-anna"));
  EXPECT_FALSE(isAdmin(store(), "anna"));
  EXPECT_FALSE(isAdmin(store(), "nobody"));
  EXPECT_FALSE(getUser(store(), "ANNA").has_value());
}

TEST_F(UsersTest, AuthenticateUsesNameAndPasswordExactly) {
  seed({{"anna", false}});
  EXPECT_TRUE(authenticate(store(), "anna", "pw-anna"));
  EXPECT_FALSE(authenticate(store(), "anna", "pw-anna "));
  EXPECT_FALSE(authenticate(store(), "anna ", "pw-anna"));
  EXPECT_FALSE(authenticate(store(), "Anna", "pw-anna"));
  EXPECT_FALSE(authenticate(store(), "anna", ""));
  EXPECT_FALSE(authenticate(store(), "", ""));
}

TEST_F(UsersTest, AuthenticateTriesEveryUserOfThatName) {
  // Only a hand-edited data file can hold two users of one name.
  changeStore([&](DB& db) {
    db.Users.pushBack(User{"twin", hashPassword("first", "s1"), false, 1});
    db.Users.pushBack(User{"twin", hashPassword("second", "s2"), true, 1});
  });
  EXPECT_TRUE(authenticate(store(), "twin", "first"));
  EXPECT_TRUE(authenticate(store(), "twin", "second"));
  EXPECT_FALSE(isAdmin(store(), "twin"));  // the first of that name counts
}

TEST_F(UsersTest, SetPassword) {
  seed({{"anna", false}});
  EXPECT_EQ(errorText(setPassword(store(), "ghost", "x")), kErrNotFound);
  const std::string before = getUser(store(), "anna")->PasswordHash;
  ASSERT_TRUE(setPassword(store(), "anna", "neu").ok());
  EXPECT_TRUE(authenticate(store(), "anna", "neu"));
  EXPECT_FALSE(authenticate(store(), "anna", "pw-anna"));
  ASSERT_TRUE(setPassword(store(), "anna", "neu").ok());
  EXPECT_NE(getUser(store(), "anna")->PasswordHash, before);
  ASSERT_TRUE(setPassword(store(), "anna", "").ok());
  EXPECT_TRUE(authenticate(store(), "anna", ""));
}

// A reset's record goes into the change that sets the password: one save writes both, a failed
// save leaves both in memory, and a name no user has gets neither.
TEST_F(UsersTest, AResetsRecordGoesIntoTheChangeThatSetsThePassword) {
  seed({{"anna", false}});
  std::string handedOut;
  const HandOut keep = [&handedOut](std::string_view password) {
    handedOut = password;
    return Error();
  };
  const AuditEntry record{1, "tool", std::string(kActionUserResetPW), "anna", ""};
  const struct {
    const char* what;
    std::string name;
    std::optional<AuditEntry> record;
    bool saveFails;
    std::size_t entriesAdded;
  } cases[] = {
      {"without a record", "anna", std::nullopt, false, 0},
      {"with a record", "anna", record, false, 1},
      {"a name no user has", "ghost", record, false, 0},
      {"a failed save", "anna", record, true, 1},
  };
  for (const auto& c : cases) {
    const std::size_t entriesBefore = store().snapshot()->Audit.size();
    if (c.saveFails) takeDirectoryAway();
    const Result<std::string> password = resetPassword(store(), c.name, keep, c.record);
    bringDirectoryBack();
    const std::shared_ptr<const DB> after = store().snapshot();
    ASSERT_EQ(after->Audit.size(), entriesBefore + c.entriesAdded) << c.what;
    if (c.name == "ghost") {
      EXPECT_EQ(errorText(password.ok() ? Error() : password.error()), kErrNotFound) << c.what;
      continue;
    }
    EXPECT_EQ(password.ok(), !c.saveFails) << c.what;
    EXPECT_TRUE(authenticate(store(), c.name, handedOut)) << c.what << ": not in memory";
    if (c.entriesAdded == 1) {
      AuditEntry newest = after->Audit[0];
      EXPECT_GT(newest.Time, 1) << c.what << ": not timed when the change was made";
      newest.Time = record.Time;
      EXPECT_EQ(newest, record) << c.what;
    }
    if (!c.saveFails) {
      EXPECT_EQ(readBytes(dataFile()), serializeDB(*after)) << c.what << ": not saved at once";
    }
  }
}

TEST(RandomPassword, LengthAndAlphabet) {
  // 24 capitals, 25 small letters, 8 digits and 3 signs make 60 characters. I, O, l, 0 and 1 are
  // left out because they are easily mistaken for one another.
  const std::string alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789@#%";
  for (const std::size_t n : {0u, 1u, 12u, 100u}) {
    EXPECT_EQ(randomPassword(n).value().size(), n) << n;
  }

  // 60000 characters: every one of the 60 shows up, and nothing else does.
  std::set<char> seen;
  // 500 draws of 120 give each character about 1000 expected hits, so one that is missing from
  // seen is missing from the generator, not just unlucky.
  for (int i = 0; i < 500; ++i) {
    const Result<std::string> drawn = randomPassword(120);
    ASSERT_TRUE(drawn.ok()) << drawn.error().text();
    for (const char c : drawn.value()) seen.insert(c);
  }
  EXPECT_EQ(seen, std::set<char>(alphabet.begin(), alphabet.end()));
  for (const char banned : std::string("IOl01")) EXPECT_EQ(seen.count(banned), 0u) << banned;
  // With 60 to the power of 12 possible passwords, two equal ones in a row would point to a
  // repeating source.
  EXPECT_NE(randomPassword(12).value(), randomPassword(12).value());
}

// Without a random source no password, salt or hash is made up: each operation that needs one
// returns the source's error and leaves the store and its file as they were.
TEST_F(UsersTest, ABrokenRandomSourceChangesNothing) {
  ASSERT_TRUE(createUser(store(), "anna", "pw-anna", false).ok());
  const struct {
    const char* what;
    std::function<Error()> op;
  } cases[] = {
      {"createUser", [this] { return createUser(store(), "neu", "pw", false); }},
      {"setPassword", [this] { return setPassword(store(), "anna", "neu"); }},
      {"changeOwnPassword",
       [this] {
         Result<OwnPasswordChange> changed = changeOwnPassword(store(), "anna", "pw-anna", "neu");
         return changed.ok() ? Error() : changed.error();
       }},
      {"randomPassword",
       [] {
         Result<std::string> password = randomPassword(12);
         return password.ok() ? Error() : password.error();
       }},
  };
  const std::shared_ptr<const DB> before = store().snapshot();
  const std::string fileBefore = readBytes(dataFile());
  for (const auto& c : cases) {
    FailingRandomSource broken;
    const Error err = c.op();
    ASSERT_FALSE(err.ok()) << c.what;
    EXPECT_THAT(err.text(), testing::StartsWith(kRandomSourceError)) << c.what;
    EXPECT_TRUE(*store().snapshot() == *before) << c.what;
    EXPECT_EQ(readBytes(dataFile()), fileBefore) << c.what;
  }
  EXPECT_TRUE(authenticate(store(), "anna", "pw-anna"));
}

class EnsureAdminTest : public UsersTest {};

TEST_F(EnsureAdminTest, GeneratedPasswordIsLogged) {
  testing::internal::CaptureStderr();
  const Result<SetupInfo> made = ensureAdmin(store(), "admin", "");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(made.ok()) << made.error().text();
  const SetupInfo& info = made.value();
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
  EXPECT_TRUE(authenticate(store(), "admin", password));
  EXPECT_TRUE(isAdmin(store(), "admin"));
  EXPECT_EQ(names(), std::vector<std::string>{"admin"});
}

TEST_F(EnsureAdminTest, GivenPasswordIsNotLogged) {
  testing::internal::CaptureStderr();
  const Result<SetupInfo> made = ensureAdmin(store(), " chef ", " Start 1 ");
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(made.ok()) << made.error().text();
  const SetupInfo& info = made.value();
  EXPECT_TRUE(info.Created);
  EXPECT_EQ(info.Username, " chef ");
  const std::string notice = ": Erstbenutzer angelegt:  chef  (bitte ändern)\n";
  ASSERT_GE(log.size(), notice.size()) << log;
  EXPECT_EQ(log.substr(log.size() - notice.size()), notice) << log;
  EXPECT_EQ(log.find("Start 1"), std::string::npos) << log;
  // Used exactly as read, blanks included.
  EXPECT_TRUE(authenticate(store(), " chef ", " Start 1 "));
  EXPECT_FALSE(authenticate(store(), "chef", "Start 1"));
  EXPECT_TRUE(isAdmin(store(), " chef "));
}

// The setting is the operator's: no check of a form's name applies to it.
TEST_F(EnsureAdminTest, TakesTheNameAsSetEvenWithAControlCharacter) {
  testing::internal::CaptureStderr();
  const Result<SetupInfo> made = ensureAdmin(store(), "chef\tin", "x");
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(made.ok()) << made.error().text();
  EXPECT_TRUE(isAdmin(store(), "chef\tin"));
}

TEST_F(EnsureAdminTest, StoreWithAnyUserGetsNoFirstAccount) {
  seed({{"bob", false}});
  testing::internal::CaptureStderr();
  const Result<SetupInfo> made = ensureAdmin(store(), "admin", "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(made.ok()) << made.error().text();
  EXPECT_FALSE(made.value().Created);
  EXPECT_EQ(made.value().Username, "");
  EXPECT_EQ(names(), std::vector<std::string>{"bob"});
}

// The caller ends the start on these errors; no notice claims an account that is not there.
TEST_F(EnsureAdminTest, ReturnsTheErrorAndLogsNothing) {
  const struct {
    const char* what;
    const char* password;
    bool breakRandom;
    std::string error;  // where the error text begins
  } cases[] = {
      {"save fails", "x", false, std::strerror(ENOENT)},
      {"no random source for the password", "", true, std::string(kRandomSourceError)},
      {"no random source for the salt", "x", true, std::string(kRandomSourceError)},
  };
  for (const auto& c : cases) {
    changeStore([&](DB& db) { db = DB{}; });
    std::optional<FailingRandomSource> broken;
    if (c.breakRandom) {
      broken.emplace();
    } else {
      takeDirectoryAway();
    }
    testing::internal::CaptureStderr();
    const Result<SetupInfo> made = ensureAdmin(store(), "admin", c.password);
    const std::string log = testing::internal::GetCapturedStderr();
    bringDirectoryBack();
    ASSERT_FALSE(made.ok()) << c.what;
    EXPECT_THAT(made.error().text(), testing::HasSubstr(c.error)) << c.what;
    // The store logs its failed save; the first account's notice never comes.
    EXPECT_THAT(log, testing::Not(testing::HasSubstr("Erstbenutzer"))) << c.what;
    if (c.breakRandom) {
      EXPECT_EQ(names(), std::vector<std::string>{}) << c.what;
    }
  }
}
