/*
 * Checks the three parsers behind online value files: the date taken from a file name, the split
 * of a file into lines, and the reading of one value with either decimal mark. Each test runs a
 * table of inputs through the free function and names the failing input in its message.
 */
#include "acquisition/online_value_file.h"
#include "base/cp1252.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

TEST(OnlineValueFile, DateComesFromTheFileName) {
    const struct {
        const char* name;
        int year, month, day;
        bool plausible;
    } cases[] = {
        {"20240315.TGO", 2024, 3, 15, true},   {"20240315.tgo", 2024, 3, 15, true},
        {"20240315XY.TGO", 2024, 3, 15, true}, {"19981231.TGO", 1998, 12, 31, false},
        {"20240300.TGO", 2024, 3, 0, false},   {"ABCD0315.TGO", 1970, 3, 15, false},
        {"2024AB15.TGO", 2024, 0, 15, false},  {"2024.TGO", 2024, 0, 0, false},
        {"2024+3-5.TGO", 2024, 0, 0, false},   {"202403 5.TGO", 2024, 3, 0, false},
    };
    // Only the first eight characters count, so extra letters before .TGO still give a plausible
    // date. A month or day that cannot be read is reported as 0, and plausible() refuses it; 1998
    // is refused for its year.
    for (const auto& c : cases) {
        const OnlineFileDate d = parseOnlineFileDate(QString::fromLatin1(c.name));
        EXPECT_EQ(d.year, c.year) << c.name;
        EXPECT_EQ(d.month, c.month) << c.name;
        EXPECT_EQ(d.day, c.day) << c.name;
        EXPECT_EQ(d.plausible(), c.plausible) << c.name;
    }
    // The extension matches regardless of case, but the name must have a stem and end in .TGO.
    // Names with a further suffix, such as .TGO.1, are therefore not value files.
    EXPECT_TRUE(isOnlineValueFileName("20240315.tGo"));
    EXPECT_FALSE(isOnlineValueFileName("ONLINE.TGB"));
    EXPECT_FALSE(isOnlineValueFileName(".TGO"));
    EXPECT_FALSE(isOnlineValueFileName("20240315.TGO.tmp"));
}

TEST(OnlineValueFile, LinesEndWithCrLfOrLfAndTheLastEndIsOptional) {
    // A final line end adds no empty line, but an empty line before it is kept.
    EXPECT_EQ(splitTextLines("12\r\n7,5\r\n13\r\n\r\n"), (QStringList{"12", "7,5", "13", ""}));
    EXPECT_EQ(splitTextLines("12\r\n7,5"), (QStringList{"12", "7,5"}));
    EXPECT_EQ(splitTextLines("12\n7,5\n"), (QStringList{"12", "7,5"}));
    EXPECT_EQ(splitTextLines(""), QStringList{});
    EXPECT_EQ(splitTextLines("\r\n"), QStringList{""});
    // The two bytes are not valid UTF-8 and still come out as these letters, read through the code
    // page from base/cp1252.h.
    EXPECT_EQ(splitTextLines("Gr\xfc\xdf"), QStringList{QString::fromUtf8("Grüß")});
}

TEST(OnlineValueFile, BothDecimalMarksButNoThousandsSeparators) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"7,5", true, 7.5},    {"7.5", true, 7.5},    {"-999.0", true, -999.0}, {" 12 ", true, 12.0},
        {"1.234,5", false, 0}, {"1,234.5", false, 0}, {"", false, 0},           {"abc", false, 0},
        {"1e3", true, 1000.0}, {"7,5x", false, 0},
    };
    // A value holding both marks is refused rather than guessing which one separates thousands.
    // Surrounding spaces and an exponent are accepted; trailing text is not.
    for (const auto& c : cases) {
        double v = 0;
        EXPECT_EQ(parseExchangeValue(QString::fromLatin1(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace karstell
