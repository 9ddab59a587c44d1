/*
 * Tests DiaryFile on a hundred-day diary of plant 1 written by the fixture. SucheDaten finds a day
 * by its distance from the first record and checks the date stored there. Lesen fills
 * CurrentRecord and PreviousRecord, and LesenNeu gives a blank day when the record is missing.
 * Schreiben writes back only the day last read and refuses days whose stored lock marks them.
 * Stand-alone tests fix the no-value tolerance and the little-endian record layout.
 */
#include "diary/diary_file.h"
#include "support/test_env.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::TestEnv;

// A diary of plant 1 from 01.01.2024 over 100 days (to 09.04.2024).
class DiaryFileTest : public ::testing::Test {
protected:
    DiaryFileTest() {
        env.makePlantDir(1);
        path = env.config.plantDir(1) + "/DATA32.TGB";
        test::writeDiary(path, 2024, 1, 1, 100);
    }
    TestEnv env;
    QString path;
};

TEST_F(DiaryFileTest, SucheDatenFindsDaysByDistanceFromTheFirstRecord) {
    DiaryFile f(env.ctx);
    ASSERT_TRUE(f.openPlant("@_ANL1"));
    struct Case {
        int y, m, d;
        bool found;
        int record;
    };
    // Days count from 01.01.2024. 29.02.2024 is record 59: January's 31 days, then 28 more.
    const Case cases[] = {
        {2023, 12, 31, false, 0},                                                   // one day before record 0
        {2024, 1, 1, true, 0},    {2024, 2, 29, true, 59}, {2024, 4, 9, true, 99},  // the last record
        {2024, 4, 10, false, 0},                                                    // one day after
    };
    for (const Case& c : cases) {
        std::uint16_t n = 999;
        EXPECT_EQ(f.SucheDaten(c.y, c.m, c.d, n), c.found) << c.d << "." << c.m;
        EXPECT_EQ(f.LastSearchFound, c.found);
        if (c.found) {
            EXPECT_EQ(n, c.record);
        }
    }
    EXPECT_TRUE(env.log.contains("SucheDaten : 31.12.2023 nicht vorhanden ! " + f.fileName()));
    EXPECT_TRUE(env.log.contains("SucheDaten : 10.04.2024 nicht vorhanden ! "));
    std::uint16_t n = 0;
    // 30.02.2024 cannot be encoded as a date, and this is logged apart from a day that is simply
    // not present.
    EXPECT_FALSE(f.SucheDaten(2024, 2, 30, n));
    EXPECT_TRUE(env.log.contains("SucheDaten : Fehler bei Datums-Encodierung in "));
}

TEST_F(DiaryFileTest, SucheDatenReportsABreakInContinuity) {
    auto records = test::readRecords(path);
    records[5].setDate(7, 1, 2024);  // record 5 carries the date of day 6
    test::writeRecords(path, records);
    DiaryFile f(env.ctx);
    ASSERT_TRUE(f.openPlant("@_ANL1"));
    std::uint16_t n = 0;
    // The search expects 06.01.2024 in record 5 but finds 07.01.2024 there. It fails and logs the
    // continuity error, then the wanted date, then the found date.
    EXPECT_FALSE(f.SucheDaten(2024, 1, 6, n));
    const QStringList& h = env.log.history();
    const int at = h.indexOf(QRegularExpression(".*Fehler in der Datenkontinuität ! .*DATA32.TGB$"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(h.mid(at + 1, 3), QStringList({"Daten vom 6.1.2024 nicht gefunden.", "Falsches Satzdatum : 7.1.2024 !",
                                             QString::fromUtf8("Bitte überprüfen Sie die Datei Tagebuchdatei.")}));
}

TEST_F(DiaryFileTest, SucheDatenOnAnEmptyFileFailsAtRecordZero) {
    // An empty file has no record 0 to read the first date from, so every search fails.
    test::writeFile(path, QByteArray());
    DiaryFile f(env.ctx);
    ASSERT_TRUE(f.openPlant("@_ANL1"));
    std::uint16_t n = 0;
    EXPECT_FALSE(f.SucheDaten(2024, 1, 1, n));
    EXPECT_TRUE(env.log.contains("SucheDaten : Fehler bei Suche nach Satz 0 in "));
}

TEST_F(DiaryFileTest, LesenReadsTheDayAndTheDayBefore) {
    DiaryFile f(env.ctx);
    ASSERT_TRUE(f.openPlant("@_ANL1"));
    ASSERT_TRUE(f.Lesen(10));
    // Record 10 is 11.01.2024. Field 251 carries the day of the month, so the day before reads 10.
    EXPECT_EQ(f.CurrentRecordNo, 10);
    EXPECT_EQ(f.CurrentRecord[251], 11.0);
    EXPECT_EQ(f.PreviousRecord[251], 10.0);
    EXPECT_EQ(formatDate(f.CurrentDate), "11.01.2024");

    ASSERT_TRUE(f.Lesen(0));
    // Record 0 has no day before it, so PreviousRecord is all no-value.
    for (double v : f.PreviousRecord.values()) EXPECT_EQ(v, -999.0);
    EXPECT_EQ(f.CurrentRecord[251], 1.0);
    EXPECT_FALSE(f.Lesen(100));
    EXPECT_TRUE(env.log.contains("Fehler beim Lesen der Tagebuchdatei (1) !"));
}

TEST_F(DiaryFileTest, LesenNeuGivesABlankDayWhenTheRecordIsMissing) {
    DiaryFile f(env.ctx);
    ASSERT_TRUE(f.openPlant("@_ANL1"));
    int d = 0, m = 0, y = 0;
    // LesenNeu returns the date of the record read through d, m and y. Record 31 is 01.02.2024.
    ASSERT_TRUE(f.LesenNeu(31, d, m, y));
    EXPECT_EQ(d * 10000 + m * 1000 + y, 1 * 10000 + 2 * 1000 + 2024);
    d = 20, m = 4, y = 2024;
    // Record 110 is missing, so LesenNeu returns false and leaves a blank day dated with the d, m
    // and y passed in. Its data fields, such as 1 and 250, are no-value.
    EXPECT_FALSE(f.LesenNeu(110, d, m, y));
    EXPECT_EQ(f.CurrentRecord[1], -999.0);
    EXPECT_EQ(f.CurrentRecord[250], -999.0);
    EXPECT_EQ(f.CurrentRecord[251], 20.0);
    EXPECT_EQ(formatDate(f.CurrentDate), "20.04.2024");
}

TEST_F(DiaryFileTest, SchreibenWritesTheReadDayOnly) {
    {
        DiaryFile f(env.ctx);
        ASSERT_TRUE(f.openPlant("@_ANL1"));
        ASSERT_TRUE(f.Lesen(20));
        f.CurrentRecord[7] = 42.5;
        EXPECT_TRUE(f.Schreiben(20));
        // A write must follow a read of the same day.
        EXPECT_FALSE(f.Schreiben(21));
    }
    // The refused write logs both lines, leaves record 21 as it was and keeps the file at 100
    // records.
    EXPECT_TRUE(env.log.contains(": Datum des aktuellen Datensatzes nicht korrekt !"));
    EXPECT_TRUE(env.log.contains("Daten werden nicht gespeichert. Bitte Tagebuchdatei überprüfen !"));
    const auto records = test::readRecords(path);
    EXPECT_EQ(records[20][7], 42.5);
    EXPECT_NE(records[21][7], 42.5);
    EXPECT_EQ(records.size(), 100u);
}

TEST_F(DiaryFileTest, SchreibenRefusesLockedDaysJudgedOnDisk) {
    struct Case {
        double lockOnDisk;
        bool lockCheck;
        bool written;
    };
    // The lock is read from field 250 as stored in the file. 999999.0 and 999999.4 refuse the
    // write, while 999998.9 and 0 allow it. With the lock check off, nothing is refused.
    const Case cases[] = {
        {999999.0, true, false}, {999999.4, true, false}, {999998.9, true, true},
        {999999.4, false, true}, {0.0, true, true},
    };
    for (const Case& c : cases) {
        auto records = test::readRecords(path);
        records[30][250] = c.lockOnDisk;
        records[30][9] = 1.0;
        test::writeRecords(path, records);
        env.ctx.flags.lockCheckEnabled = c.lockCheck;
        DiaryFile f(env.ctx);
        ASSERT_TRUE(f.openPlant("@_ANL1"));
        ASSERT_TRUE(f.Lesen(30));
        f.CurrentRecord[250] = 0.0;  // the record in memory does not decide
        f.CurrentRecord[9] = 2.0;
        EXPECT_EQ(f.Schreiben(30), c.written) << c.lockOnDisk;
        f.close();
        EXPECT_EQ(test::readRecords(path)[30][9], c.written ? 2.0 : 1.0);
    }
    EXPECT_TRUE(env.log.contains(" : Datensatz gesperrt !  31.1.2024"));
}

TEST_F(DiaryFileTest, DebugIndexTracesReadsAndWrites) {
    // With debugIndex 7, both Lesen and Schreiben log field 7; the write shows it with two
    // decimals and a comma.
    env.config.debugIndex = 7;
    DiaryFile f(env.ctx);
    ASSERT_TRUE(f.openPlant("@_ANL1"));
    ASSERT_TRUE(f.Lesen(1));
    f.CurrentRecord[7] = 1234.567;
    ASSERT_TRUE(f.Schreiben(1));
    EXPECT_TRUE(env.log.contains("Lesen, 02.01.2024 : DebugIndex 7 = "));
    EXPECT_TRUE(env.log.contains("Schreiben : DebugIndex 7 = 1234,57"));
}

TEST_F(DiaryFileTest, OpeningAMissingDiaryFails) {
    DiaryFile f(env.ctx);
    // Plant 5 has no directory, so opening fails with a non-zero result. No report was asked for,
    // so there is no notice.
    EXPECT_FALSE(f.openPlant("@_ANL5"));
    EXPECT_NE(f.descriptor().result, 0);
    EXPECT_TRUE(env.ui.notices.isEmpty());  // no report requested
    EXPECT_FALSE(f.open(env.path("fehlt/DATA32.TGB"), true));
    EXPECT_EQ(env.ui.notices.size(), 1);  // ASSIGN passes; RESET reports
}

TEST(NoValue, IsJudgedOnTheOpenInterval) {
    // The four checks bound the tolerance around -999: more than 0.005 and at most 0.01 on the
    // upper side.
    EXPECT_TRUE(data32::isNoValue(-999.0));
    EXPECT_TRUE(data32::isNoValue(-999.005));
    EXPECT_FALSE(data32::isNoValue(-999.02));
    EXPECT_FALSE(data32::isNoValue(-998.99));
}

TEST(DiaryRecordCodec, IsLittleEndianDoubles) {
    DiaryRecord r;
    r[1] = 1.0;
    r.setDate(5, 3, 2024);
    // Field 1 takes bytes 0 to 7, so field indices start at 1. The next eight bytes are field 2,
    // which an untouched record holds as no-value, and fromBytes gets the date back.
    std::array<unsigned char, data32::kRecordSize> bytes{};
    r.toBytes(bytes.data());
    const unsigned char one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(std::memcmp(bytes.data(), one, 8), 0);
    const unsigned char noValue[8] = {0, 0, 0, 0, 0, 0x38, 0x8F, 0xC0};
    EXPECT_EQ(std::memcmp(bytes.data() + 8, noValue, 8), 0);
    const DiaryRecord back = DiaryRecord::fromBytes(bytes.data());
    TDateTime d = 0;
    ASSERT_TRUE(back.date(d));
    EXPECT_EQ(formatDate(d), "05.03.2024");
}

}  // namespace
}  // namespace karstell
