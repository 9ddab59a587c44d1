/*
 * Tests number formatting and parsing with a comma as decimal mark: a fixed-point form limited to
 * twelve significant digits, a general form without trailing zeros, a shortest form that reads
 * back as the identical double, parsing with a chosen decimal mark, and integer parsing that
 * returns a default on anything else.
 */
#include "base/german_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace karstell {
namespace {

TEST(GermanFormat, FixedPointUsesCommaAndTwelveSignificantDigits) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        {7.5, 2, "7,50"},
        {-999.0, 5, "-999,00000"},
        {0.0, 5, "0,00000"},
        {-0.000001, 2, "0,00"},  // rounds to zero: no sign
        {1234567.123456789, 5, "1234567,12346"},
        {123456789.123456, 5, "123456789,12300"},  // only 12 significant digits survive
        {2.675, 2, "2,67"},                        // the binary value lies below the tie
        {0.015625, 5, "0,01563"},                  // an exact tie rounds away from zero
        {631520.0199548, 5, "631520,01995"},       // rounded once, not first to 12 digits
        {1e12, 2, "1,00000000000E+12"},
        {-1.5e13, 2, "-1,50000000000E+13"},
        {0.004, 2, "0,00"},
        {0.005, 2, "0,01"},
        {9.9951, 2, "10,00"},
        {-0.5, 0, "-1"},
        {999999999999.0, 0, "999999999999"},
        {12.0, 0, "12"},
    };
    // Once the integer part needs more than twelve digits, the fixed form switches to a mantissa
    // with eleven decimals and an exponent, as 1e12 shows; 999999999999 still fits in twelve and
    // stays plain.
    for (const Case& c : cases) EXPECT_EQ(formatFixed(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value;
}

TEST(GermanFormat, GeneralFormDropsTrailingZeros) {
    EXPECT_EQ(formatGeneral(7.5), "7,5");
    EXPECT_EQ(formatGeneral(-999.0), "-999");
    EXPECT_EQ(formatGeneral(0.0), "0");
    // Large values come out as mantissa and exponent with no plus sign or padding, and NaN as
    // upper-case text.
    EXPECT_EQ(formatGeneral(1e20), "1E20");
    EXPECT_EQ(formatGeneral(std::numeric_limits<double>::quiet_NaN()), "NAN");
}

TEST(GermanFormat, RoundTripFormIsShortestPlainAndExact) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {7.5, "7,5"},
        {12.0, "12"},
        {0.001, "0,001"},
        {-999.0, "-999"},
        {-0.0, "0"},
        {1e-7, "0,0000001"},
        {1e15, "1000000000000000"},
        {0.1 + 0.2, "0,30000000000000004"},
        {123456789012.5, "123456789012,5"},
    };
    // Negative zero prints as 0, and neither 1e-7 nor 1e15 switches to an exponent.
    for (const auto& c : cases) EXPECT_EQ(formatRoundTrip(c.value), c.text) << c.value;
    // Whatever the value, the text reads back as the same double.
    std::uint64_t bits = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 2000; ++i) {
        bits ^= bits << 13;
        bits ^= bits >> 7;
        bits ^= bits << 17;
        double value = 0;
        // The 64 random bits are taken as the bit pattern of a double, so all exponents including
        // subnormals are covered; infinities and NaNs are skipped.
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        double back = 0;
        ASSERT_TRUE(tryParseGermanDouble(formatRoundTrip(value), back)) << value;
        EXPECT_EQ(back, value);
    }
}

TEST(GermanFormat, ParsesNumbersWithTheGivenDecimalMark) {
    struct Case {
        const char* text;
        char mark;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"7,5", ',', true, 7.5},    {" -12,25 ", ',', true, -12.25},
        {"+3", ',', true, 3.0},     {"1,5E3", ',', true, 1500},
        {"7.5", '.', true, 7.5},    {"7.5", ',', false, 0},
        {"1.234,5", ',', false, 0}, {"", ',', false, 0},
        {",", ',', false, 0},       {"12a", ',', false, 0},
        {"1,2,3", ',', false, 0},   {"1E", ',', false, 0},
        {",5", ',', true, 0.5},     {"1e400", ',', false, 0},
    };
    // Surrounding spaces, a leading plus and a missing integer part are accepted; the other mark,
    // a thousands separator, a second mark, a bare exponent or a value beyond double range fail.
    for (const Case& c : cases) {
        double v = -1;
        EXPECT_EQ(tryParseDouble(QString::fromLatin1(c.text), QChar(c.mark), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(GermanFormat, IntegerParsingFallsBackOnAnythingButAWholeNumber) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"28160", 28160}, {" 42 ", 42},  {"-7", -7}, {"$1F", 31}, {"0x10", 16},
        {"abc", -1},      {"12abc", -1}, {"", -1},   {"1.5", -1}, {"99999999999", -1},
    };
    // Hex is read with either a "$" or a "0x" prefix; trailing characters, a fraction, empty text
    // or a value outside int range return the default.
    for (const Case& c : cases) EXPECT_EQ(toIntDef(QString::fromLatin1(c.text), -1), c.value) << c.text;
}

}  // namespace
}  // namespace karstell
