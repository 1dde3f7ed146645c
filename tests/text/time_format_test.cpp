#include "text/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "log.h"

// The formats follow the server's local zone; the tests pin it.
class TimeFormat : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    saved_ = old ? old : "";
    hadTZ_ = old != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTZ_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool hadTZ_ = false;
};

TEST_F(TimeFormat, ShortAndLongInLocalTime) {
  EXPECT_EQ(formatShort(0), "01.01.1970 01:00");
  EXPECT_EQ(formatLong(1782223445), "23.06.2026 16:04:05");  // summer time
  EXPECT_EQ(formatShort(1767225599), "01.01.2026 00:59");
}

TEST_F(TimeFormat, LogLineFormat) {
  EXPECT_EQ(formatLogLine(1782223445, "/src/x/main.cpp", 42, "Server läuft auf :8080"),
            "2026/06/23 16:04:05 main.cpp:42: Server läuft auf :8080");
}
