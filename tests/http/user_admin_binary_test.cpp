// Password resets through the real binary: each reset puts its password, and nothing else, on the
// server's standard output, and that password is the one that now logs in; the list shows it once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/server_process.h"
#include "support/web_login.h"

namespace {

constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789@#%";

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// A server whose admin root is logged in and has made the account bob.
class UserAdminBinary : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.stderrText();
    client_ = std::make_unique<HTTPClient>(server_.port());
    const std::string admin = loginCookie(*client_, "root", "geheim-123");
    ASSERT_FALSE(admin.empty());
    asAdmin_ = {{"Cookie", admin}};
    ASSERT_EQ(client_->postForm("/users/create", "username=bob&password=bobpw", asAdmin_).Status,
              302u);
  }

  ServerProcess server_{{.Env = {{"ADMIN_USER", "root"}, {"ADMIN_PASS", "geheim-123"}}}};
  std::unique_ptr<HTTPClient> client_;
  std::vector<Header> asAdmin_;
};

TEST_F(UserAdminBinary, ResetPrintsThePasswordAloneOnStdout) {
  EXPECT_EQ(client_->get("/users", asAdmin_).Status, 200u);
  EXPECT_EQ(server_.stdoutText(), "") << "printed without a reset";

  const struct {
    const char* Name;
    bool Exists;
  } resets[] = {{"bob", true}, {"ghost", false}};
  for (const auto& reset : resets) {
    const std::string before = server_.stdoutText();
    const ClientResponse res =
        client_->postForm("/users/resetpw", std::string("username=") + reset.Name, asAdmin_);
    EXPECT_EQ(res.Status, 302u) << reset.Name;
    EXPECT_EQ(res.header("Location"), "/users") << reset.Name;
    // The line is written before the answer is sent, so it is in the file by now.
    const std::string after = server_.stdoutText();
    ASSERT_TRUE(after.starts_with(before)) << reset.Name;
    const std::string printed = after.substr(before.size());
    ASSERT_EQ(printed.size(), 13u) << reset.Name << ": " << printed;
    ASSERT_EQ(printed.back(), '\n') << reset.Name;
    const std::string password = printed.substr(0, 12);
    EXPECT_EQ(password.find_first_not_of(kPasswordAlphabet), std::string::npos) << password;
    if (reset.Exists) {
      HTTPClient other(server_.port());
      EXPECT_FALSE(loginCookie(other, reset.Name, password).empty()) << "printed password";
      EXPECT_TRUE(loginCookie(other, reset.Name, "bobpw").empty()) << "old password";
    }
  }
  EXPECT_EQ(linesOf(server_.stdoutText()).size(), 2u) << server_.stdoutText();
}

// The admin who reset a password sees it on the list that the reset's redirect leads to, once,
// on an answer no cache keeps; it goes nowhere else but standard output.
TEST_F(UserAdminBinary, ResetPasswordIsShownOnceOnTheListAndWrittenNowhereElse) {
  const ClientResponse reset = client_->postForm("/users/resetpw", "username=bob", asAdmin_);
  ASSERT_EQ(reset.Status, 302u);
  const std::vector<std::string> printed = linesOf(server_.stdoutText());
  ASSERT_EQ(printed.size(), 1u) << server_.stdoutText();
  const std::string& password = printed[0];
  for (const Header& h : reset.Headers) EXPECT_EQ(h.Value.find(password), std::string::npos);
  EXPECT_EQ(reset.Body.find(password), std::string::npos);

  const ClientResponse shown = client_->get(reset.header("Location"), asAdmin_);
  EXPECT_EQ(shown.Status, 200u);
  EXPECT_EQ(shown.header("Cache-Control"), "no-store");
  EXPECT_NE(shown.Body.find("<p class=\"notice\">Neues Passwort für <bdi>bob</bdi>: " + password +
                            "</p>"),
            std::string::npos)
      << shown.Body;
  const ClientResponse again = client_->get("/users", asAdmin_);
  EXPECT_EQ(again.Status, 200u);
  EXPECT_EQ(again.Body.find("Neues Passwort"), std::string::npos) << "shown once";

  EXPECT_EQ(server_.stderrText().find(password), std::string::npos) << server_.stderrText();
  // The data file, its lock, the log: every file the server has but its standard output.
  for (const auto& entry : std::filesystem::directory_iterator(server_.dir())) {
    if (!entry.is_regular_file() || entry.path().filename() == "stdout.txt") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
  }
}
