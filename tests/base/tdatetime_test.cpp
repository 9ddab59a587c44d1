#include "base/tdatetime.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

TEST(TDateTime, EncodesKnownDays) {
    TDateTime d = 0;
    ASSERT_TRUE(tryEncodeDate(1899, 12, 30, d));
    EXPECT_EQ(d, 0.0);
    ASSERT_TRUE(tryEncodeDate(2024, 3, 5, d));
    EXPECT_EQ(d, 45356.0);
    EXPECT_FALSE(tryEncodeDate(2023, 2, 29, d));
    EXPECT_FALSE(tryEncodeDate(2024, 13, 1, d));
}

}  // namespace
}  // namespace karstell
