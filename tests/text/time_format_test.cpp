#include "text/time_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "log.h"
#include "support/pinned_time_zone.h"

// The formats follow the server's local zone; the tests pin it.
class TimeFormat : public testing::Test {
  PinnedTimeZone berlin_;
};

TEST_F(TimeFormat, ShortAndLongInLocalTime) {
  EXPECT_EQ(formatShort(0), "01.01.1970 01:00");
  EXPECT_EQ(formatLong(1782223445), "23.06.2026 16:04:05");  // summer time
  EXPECT_EQ(formatShort(1767225599), "01.01.2026 00:59");
}

// printf's "%02d.%02d.%04d %02d:%02d:%02d" is the reference.
TEST_F(TimeFormat, AgreesWithPrintfAroundZoneChangesAndOddYears) {
  const std::int64_t cases[] = {
      1774746000 - 1,  // 29.03.2026 01:59:59, the last second before summer time
      1774746000,      // 03:00:00, the first second of summer time
      1792890000 - 1,  // 25.10.2026 02:59:59 summer time
      1792890000,      // 02:00:00 again, winter time
      -62135596800,    // 01.01.0001
      -62198755200,    // 01.01.0000
      -62230291200,    // a year before the year 0
      253402300799,    // 31.12.9999 23:59:59
      253402300800,    // 01.01.10000
  };
  for (const std::int64_t t : cases) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&tt, &local);
    char want[64];
    std::snprintf(want, sizeof want, "%02d.%02d.%04d %02d:%02d:%02d", local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec);
    EXPECT_EQ(formatLong(t), want) << t;
    EXPECT_EQ(formatShort(t), std::string(want, std::string_view(want).rfind(':'))) << t;
  }
}

TEST_F(TimeFormat, LogLineFormat) {
  EXPECT_EQ(formatLogLine(1782223445, "/src/x/main.cpp", 42, "Server läuft auf :8080"),
            "2026/06/23 16:04:05 main.cpp:42: Server läuft auf :8080");
}
