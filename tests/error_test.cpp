#include "error.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

// A Result that says failed always carries why, and a failure's value is never read as if it
// were one.
TEST(Result, HoldsAValueOrAFailureAndRefusesToMixThem) {
  Result<int> value = 7;
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), 7);

  const Result<int> failed = Error::fail("kaputt");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "kaputt");
  EXPECT_THROW((void)failed.value(), std::logic_error);

  EXPECT_THROW((void)Result<std::string>(Error()), std::logic_error) << "an ok Error is no failure";
}
