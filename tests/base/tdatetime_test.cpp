/*
 * Tests the serial date type and its helpers. A serial counts days from 30.12.1899, with the
 * fraction as the time of day. The tests cover encoding and decoding with range and calendar
 * checks, log-style formatting, parsing of dd.mm.yyyy text with two- and three-digit years and day
 * of week. They also cover the diary's calendar helpers for month lengths, the next day and German
 * month names.
 */
#include "base/tdatetime.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

TEST(TDateTime, EncodesAndDecodesKnownDays) {
    struct Case {
        int y, m, d;
        double serial;
    };
    const Case cases[] = {
        {1899, 12, 30, 0},     {1900, 1, 1, 2},    {2000, 2, 29, 36585},    {2024, 3, 5, 45356},
        {2024, 12, 31, 45657}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
    };
    for (const Case& c : cases) {
        // The -1 start value shows that tryEncodeDate really writes its result.
        TDateTime t = -1;
        ASSERT_TRUE(tryEncodeDate(c.y, c.m, c.d, t)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(t, c.serial);
        int y = 0, m = 0, d = 0;
        // Adding 0.75 of a day shows that decoding ignores the time fraction.
        decodeDate(t + 0.75, y, m, d);
        // Packing the date as yyyymmdd reports a whole mismatch in a single number.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
}

TEST(TDateTime, RejectsImpossibleDates) {
    TDateTime t = 0;
    EXPECT_FALSE(tryEncodeDate(2023, 2, 29, t));
    // 1900 is not a leap year under the Gregorian rule, so 29.02.1900 is rejected.
    EXPECT_FALSE(tryEncodeDate(1900, 2, 29, t));
    EXPECT_FALSE(tryEncodeDate(2024, 13, 1, t));
    EXPECT_FALSE(tryEncodeDate(2024, 0, 1, t));
    EXPECT_FALSE(tryEncodeDate(2024, 4, 31, t));
    // Years are accepted only from 1 to 9999.
    EXPECT_FALSE(tryEncodeDate(0, 1, 1, t));
    EXPECT_FALSE(tryEncodeDate(10000, 1, 1, t));
}

TEST(TDateTime, FormatsLikeTheLog) {
    TDateTime d = 0, t = 0;
    ASSERT_TRUE(tryEncodeDate(2024, 3, 5, d));
    ASSERT_TRUE(tryEncodeTime(14, 7, 9, 0, t));
    // After hh, "mm" is read as minutes; "nn" below means minutes as well.
    EXPECT_EQ(formatDateTime("yyyy.mm.dd, hh:mm:ss > ", d + t), "2024.03.05, 14:07:09 > ");
    EXPECT_EQ(formatDate(d), "05.03.2024");
    TDateTime early = 0;
    ASSERT_TRUE(tryEncodeDate(24, 3, 5, early));
    EXPECT_EQ(formatDate(early), "05.03.0024");
    // 40000 days before the year 24 falls before 01.01.0001, serial -693593, which formats as all
    // zeros.
    EXPECT_EQ(formatDate(early - 40000), "00.00.0000");  // before the calendar's first day
    EXPECT_EQ(formatDate(d + t), "05.03.2024");
    EXPECT_EQ(formatDateTime("d.m.yyyy", d), "5.3.2024");
    EXPECT_EQ(formatDateTime("hh:nn:ss", t), "14:07:09");
    // A duration of 25 h shows as a time of day.
    EXPECT_EQ(formatDateTime("hh:nn:ss", 1.0 + 3600.0 / 86400.0), "01:00:00");
}

TEST(TDateTime, ParsesShortDates) {
    struct Case {
        const char* text;
        bool ok;
        int y, m, d;
    };
    const Case cases[] = {
        {"05.03.2024", true, 2024, 3, 5}, {"5.3.2024", true, 2024, 3, 5},  {" 29.02.2024 ", true, 2024, 2, 29},
        {"01.01.99", true, 1999, 1, 1},   {"01.01.24", true, 2024, 1, 1},  {"29.02.2023", false, 0, 0, 0},
        {"2024-03-05", false, 0, 0, 0},   {"05.03", false, 0, 0, 0},       {"", false, 0, 0, 0},
        {"aa.bb.cccc", false, 0, 0, 0},   {"05.03.2024x", false, 0, 0, 0}, {"\t05.03.2024\r\n", true, 2024, 3, 5},
        {"05.03.024", true, 24, 3, 5},    {"05..2024", false, 0, 0, 0},    {"05.03.2024.", false, 0, 0, 0},
        {"005.03.2024", false, 0, 0, 0},  {"05.03.20245", false, 0, 0, 0}, {"05. 03.2024", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TDateTime t = 0;
        EXPECT_EQ(tryParseDate(QString::fromLatin1(c.text), t), c.ok) << c.text;
        if (c.ok) {
            TDateTime want = 0;
            tryEncodeDate(c.y, c.m, c.d, want);
            EXPECT_EQ(t, want) << c.text;
        }
    }
}

TEST(TDateTime, DayOfWeekStartsOnSunday) {
    TDateTime d = 0;
    tryEncodeDate(2024, 3, 10, d);  // a Sunday
    // Days are numbered from 1 for Sunday to 7 for Saturday.
    EXPECT_EQ(dayOfWeek(d), 1);
    EXPECT_EQ(dayOfWeek(d + 6), 7);
    EXPECT_EQ(dayOfWeek(0), 7);  // 30.12.1899 was a Saturday
}

TEST(DiaryCalendar, DaysInMonthFollowsTheGregorianRule) {
    struct Case {
        int month, year, days;
    };
    const Case cases[] = {
        {2, 2000, 29}, {2, 2064, 29}, {2, 1988, 29},  {2, 1900, 28},  {2, 2100, 28}, {2, 2023, 28},
        {1, 2023, 31}, {4, 2023, 30}, {12, 2023, 31}, {13, 2024, 30}, {0, 2024, 30},
    };
    for (const Case& c : cases) EXPECT_EQ(DaysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
}

TEST(DiaryCalendar, NextDayCrossesMonthAndYearEnds) {
    struct Case {
        int d, m, y, nd, nm, ny;
    };
    const Case cases[] = {
        {28, 2, 2024, 29, 2, 2024}, {29, 2, 2024, 1, 3, 2024}, {28, 2, 2023, 1, 3, 2023},
        {31, 12, 2023, 1, 1, 2024}, {30, 4, 2024, 1, 5, 2024}, {28, 2, 2100, 1, 3, 2100},
    };
    for (const Case& c : cases) {
        int d = c.d, m = c.m, y = c.y;
        NextDay(d, m, y);
        // Day, month and year are packed into one number, so a failure shows the whole date.
        EXPECT_EQ(d * 1000000 + m * 10000 + y, c.nd * 1000000 + c.nm * 10000 + c.ny);
    }
    int d = 31, m = 2, y = 2024;  // invalid dates stay as they are
    NextDay(d, m, y);
    EXPECT_EQ(d, 31);
}

TEST(DiaryCalendar, MonthNames) {
    EXPECT_EQ(MonthName(1), "Januar");
    EXPECT_EQ(MonthName(3), QString::fromUtf8("März"));
    EXPECT_EQ(MonthName(12), "Dezember");
    EXPECT_EQ(MonthName(0), "??????");
    EXPECT_EQ(MonthName(13), "??????");
}

}  // namespace
}  // namespace karstell
