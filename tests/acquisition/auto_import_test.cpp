/*
 * Tests AutoImport, which, once channel data are requested, looks for AUTO_IMPORT.TXT in the
 * configured channel-data directory each time TimerImportTimer is called, and imports it into the
 * diary of plant @_ANL1. TimerImportTimer returns true while it should keep looking, and false
 * once the file has been imported, abandoned, or there is no request. A successful or finally
 * failed import deletes the file and clears the request. A bad header clears the request but
 * leaves the file. The fixture adds a RUVALIS directory to the AcquisitionPlant and sets it as
 * ruvalisDir before any test calls into autoImport.
 */
#include "acquisition/auto_import.h"

#include "acquisition/acquisition_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// Fixture on the AcquisitionPlant: the channel-data directory RUVALIS is created and set as
// ruvalisDir before the tests run.
class AutoImportTest : public ::testing::Test, protected test::AcquisitionPlant {
protected:
    AutoImportTest() : autoImport(env.ctx, env.params) {
        channelDir = env.dir() + "RUVALIS";
        QDir().mkpath(channelDir);
        env.config.ruvalisDir = channelDir;
    }
    QString importFile() const { return channelDir + "/AUTO_IMPORT.TXT"; }

    AutoImport autoImport;
    QString channelDir;
};

TEST_F(AutoImportTest, WaitsForTheFileThenImportsIntoTheBasePlantAndDeletesIt) {
    autoImport.requestChannelData();
    // No file yet: the call keeps looking and logs the search once.
    EXPECT_TRUE(autoImport.TimerImportTimer());
    EXPECT_EQ(logCount("Import: Suche nach Datei " + importFile() + " ..."), 1);

    // "7,5" uses a decimal comma and gives 7.5. The empty cell for 13 gives -999. Formula W00012*2
    // makes index 21 equal 15. The trailing blank line is not counted, so the log says 1 Zeilen.
    test::writeFile(importFile(), "Datum\t12\t13\r\n15.03.2024\t7,5\t\r\n\r\n");
    EXPECT_FALSE(autoImport.TimerImportTimer());
    EXPECT_EQ(logCount("Datei AUTO_IMPORT.TXT gefunden. Import nach @_ANL1"), 1);
    EXPECT_DOUBLE_EQ(day(15)[12], 7.5);
    EXPECT_DOUBLE_EQ(day(15)[13], -999.0);
    EXPECT_NEAR(day(15)[21], 15.0, 1e-9);
    EXPECT_EQ(logCount("Import von 1 Zeilen nach " + diaryPath()), 1);
    EXPECT_EQ(logCount("Automatischer Import abgeschlossen."), 1);
    EXPECT_EQ(logCount("Hinweis : Datei " + importFile() + " wird gelöscht !"), 1);
    EXPECT_FALSE(QFileInfo::exists(importFile()));
    EXPECT_FALSE(autoImport.requestPending());
}

TEST_F(AutoImportTest, DiaryThatCannotBeOpenedKeepsTheDeliveryForALaterTick) {
    autoImport.requestChannelData();
    ASSERT_TRUE(QFile::rename(diaryPath(), diaryPath() + ".BAK"));
    // A directory in the diary's place exists but cannot be opened as the diary, so the import
    // cannot write.
    ASSERT_TRUE(QDir().mkpath(diaryPath()));  // there, but nothing that opens
    test::writeFile(importFile(), "Datum\t12\r\n15.03.2024\t7,5\r\n");
    EXPECT_TRUE(autoImport.TimerImportTimer());  // keeps looking
    EXPECT_TRUE(QFileInfo::exists(importFile()));
    EXPECT_EQ(logCount("Datei " + importFile() + " bleibt erhalten und wird später importiert."), 1);

    // With the diary restored, the next tick imports the kept file and deletes it.
    ASSERT_TRUE(QDir().rmdir(diaryPath()));
    ASSERT_TRUE(QFile::rename(diaryPath() + ".BAK", diaryPath()));
    EXPECT_FALSE(autoImport.TimerImportTimer());
    EXPECT_DOUBLE_EQ(day(15)[12], 7.5);
    EXPECT_FALSE(QFileInfo::exists(importFile()));
}

// Broken dates in the diary are permanent: the delivery is imported once up to that row and
// then deleted, instead of rewriting the rows before it at every tick.
TEST_F(AutoImportTest, RowOnABrokenDayEndsTheImportForGood) {
    std::vector<DiaryRecord> records = test::readRecords(diaryPath());
    // records[15] is 16.03. (0-based); giving it the 15th's date makes the row for 16.03. fail.
    // The 14th is written first, and the log names data row 2.
    records[15].setDate(15, 3, 2024);  // 16.03. carries the 15th's date
    test::writeRecords(diaryPath(), records);
    autoImport.requestChannelData();
    test::writeFile(importFile(), "Datum\t12\r\n14.03.2024\t1\r\n16.03.2024\t2\r\n17.03.2024\t3\r\n");
    EXPECT_FALSE(autoImport.TimerImportTimer());
    EXPECT_DOUBLE_EQ(day(14)[12], 1.0);
    EXPECT_EQ(logCount("Import : Break bei 2"), 1);
    EXPECT_EQ(logCount("bleibt erhalten"), 0);
    EXPECT_FALSE(QFileInfo::exists(importFile()));
    EXPECT_FALSE(autoImport.requestPending());

    // A correction of the 14th made afterwards is not reverted by a later tick.
    records = test::readRecords(diaryPath());
    records[13][12] = 5.0;
    test::writeRecords(diaryPath(), records);
    autoImport.TimerImportTimer();
    EXPECT_DOUBLE_EQ(day(14)[12], 5.0);
}

TEST_F(AutoImportTest, BadHeaderAbandonsTheImportAndLeavesTheFile) {
    autoImport.requestChannelData();
    // "abc" in the header makes the check fail: the request is cleared, but the file is kept and
    // no value is written.
    test::writeFile(importFile(), "Datum\t12\tabc\r\n15.03.2024\t7,5\t1\r\n");
    EXPECT_FALSE(autoImport.TimerImportTimer());
    EXPECT_EQ(logCount("Fehler bei automatischem Import in <Tabelle_OK> !"), 1);
    EXPECT_TRUE(QFileInfo::exists(importFile()));
    EXPECT_FALSE(autoImport.requestPending());
    EXPECT_DOUBLE_EQ(day(15)[12], test::makeRecord(2024, 3, 15)[12]);
}

TEST_F(AutoImportTest, ImportOnceLogsEveryValueOfTheNextImportOnly) {
    autoImport.Importeinmalfreischalten1Click();
    EXPECT_TRUE(autoImport.importOnce());
    autoImport.requestChannelData();
    // Two rows with two values each give four "importiert" lines, including the empty 13 logged as
    // -999,00. The flag then resets, so the second import adds no line.
    test::writeFile(importFile(), "Datum\t12\t13\r\n15.03.2024\t7,5\t2\r\n16.03.2024\t1\t\r\n");
    EXPECT_FALSE(autoImport.TimerImportTimer());
    EXPECT_FALSE(autoImport.importOnce());
    EXPECT_EQ(logCount("* Index 12 importiert: 7,50"), 1);
    EXPECT_EQ(logCount("* Index 13 importiert: -999,00"), 1);
    EXPECT_EQ(logCount(" importiert: "), 4);

    autoImport.requestChannelData();
    test::writeFile(importFile(), "Datum\t12\r\n17.03.2024\t3\r\n");
    EXPECT_FALSE(autoImport.TimerImportTimer());
    EXPECT_DOUBLE_EQ(day(17)[12], 3.0);
    EXPECT_EQ(logCount(" importiert: "), 4);
}

TEST_F(AutoImportTest, WithdrawnRequestStopsLookingAndLeavesTheFile) {
    autoImport.requestChannelData();
    // Withdrawing the request before the file arrives makes the tick return false without touching
    // the file.
    autoImport.clearRequest();
    test::writeFile(importFile(), "Datum\t12\r\n15.03.2024\t7,5\r\n");
    EXPECT_FALSE(autoImport.TimerImportTimer());
    EXPECT_TRUE(QFileInfo::exists(importFile()));
    EXPECT_DOUBLE_EQ(day(15)[12], test::makeRecord(2024, 3, 15)[12]);
}

TEST_F(AutoImportTest, FileFoundWithoutRegardToCase) {
    autoImport.requestChannelData();
    // The lower-case name is still found and imported.
    test::writeFile(channelDir + "/auto_import.txt", "Datum\t12\r\n15.03.2024\t6\r\n");
    EXPECT_FALSE(autoImport.TimerImportTimer());
    EXPECT_DOUBLE_EQ(day(15)[12], 6.0);
    EXPECT_FALSE(QFileInfo::exists(channelDir + "/auto_import.txt"));
}

}  // namespace
}  // namespace karstell
