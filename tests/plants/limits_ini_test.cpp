/*
 * Tests the plant LIMITS.INI wrapper. Keys that are absent return their defaults, a lower-case
 * file name is found, and written keys reach the file in CRLF lines under their sections. A fresh
 * reader of the plant directory reads them back.
 */
#include "plants/limits_ini.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

TEST(LimitsIni, AbsentKeysGiveTheirDefaultsAndWrittenKeysReadBack) {
    test::TestEnv env;
    const QString dir = env.makePlantDir(2);
    // A lower-case file name is found as well.
    test::writeFile(dir + QStringLiteral("/limits.ini"), "[Anlage]\r\nTeilanlage=Nord\r\n");
    LimitsIni ini = LimitsIni::ofPlant(env.ctx, 2);
    EXPECT_EQ(ini.read(limits::kPartName), QStringLiteral("Nord"));
    EXPECT_EQ(ini.read(limits::kInhabitants), QStringLiteral("nicht angegeben"));
    EXPECT_EQ(ini.read(limits::kStreet), QStringLiteral("-"));
    // Summer starts in month 5 and counting in summer is on when the file names neither.
    EXPECT_EQ(ini.readInteger(limits::kSummerStart), 5);
    EXPECT_TRUE(ini.readBool(limits::kCountInSummer));
    EXPECT_FALSE(ini.exists(limits::kLastBackup));

    ini.write(limits::kLastBackup, QStringLiteral("01.02.2024"));
    ini.writeInteger(limits::kWeatherCode, 3);
    // The writes only reach the file with flush(). The weather code creates a Programm section of
    // its own.
    ASSERT_TRUE(ini.flush());
    const QByteArray file = test::readFile(dir + QStringLiteral("/limits.ini"));
    EXPECT_TRUE(file.contains("Sicherung=01.02.2024\r\n"));
    EXPECT_TRUE(file.contains("[Programm]\r\nWetter=3\r\n"));
    EXPECT_EQ(LimitsIni(dir).readInteger(limits::kWeatherCode), 3);
}

}  // namespace
}  // namespace karstell
