/*
 * Tests for plant creation from the templates and for the diary file's whole life: creation,
 * completion up to the server date, archive copies, the checked repair of dates, and loading the
 * plant list. Each test runs on a temporary data directory whose server date is 15.03.2024. The
 * fixture writes every template file with its own name as content, so reading a plant file back
 * shows which template it was copied from. Tests call the library functions directly and judge
 * them by the records on disk, the log lines and the user notices.
 */
#include "plants/diary_lifecycle.h"
#include "base/ini_file.h"
#include "diary/diary_file.h"
#include "plants/plant_directory.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::TestEnv;

// A data directory with the template files and a plant list.
class PlantsTest : public ::testing::Test {
protected:
    PlantsTest() : env(2024, 3, 15) {
        for (const QString& name : templateFileNames()) test::writeFile(env.path(name), name.toLatin1());
        test::writeFile(env.path("LIMITS.INI"), "[Anlage]\r\nTeilanlage=\r\n");
    }
    void setPlants(const QStringList& names) {
        // Plants are numbered from 1, so list index i becomes key Anlage(i+1) in section Multi of
        // the configuration.
        IniFile ini(env.config.configPath);
        for (int i = 0; i < names.size(); ++i) ini.writeString("Multi", "Anlage" + QString::number(i + 1), names[i]);
    }
    QString diary(int plant) const { return env.config.plantDir(plant) + "/DATA32.TGB"; }
    // Gives "invalid" instead of a date when the record's date cannot be decoded, so a failing
    // comparison still prints a readable value.
    static QString dateOf(const DiaryRecord& r) {
        TDateTime d = 0;
        return r.date(d) ? formatDate(d) : QString("invalid");
    }
    TestEnv env;
};

// With no diary, the plant list creates one from 1 January of the server's year up to today. Value
// 1 starts at 0.0 and the other checked values at -999.0. The plant entry takes its record count
// and last date from it.
TEST_F(PlantsTest, NewInstallationGetsThePlantFromTheTemplatesAndADiaryFromFirstJanuary) {
    setPlants({"Basisanlage"});
    ASSERT_TRUE(CreatePlantDirectory(env.ctx, "@_ANL1"));
    EXPECT_EQ(test::readFile(env.config.plantDir(1) + "/XNAM32.TGB"), "XNAM32.TGB");
    EXPECT_EQ(test::readFile(env.config.plantDir(1) + "/EigUebOnline.TXT"), "EigUebOnline.TXT");
    LoadPlantList(env.ctx, env.plants, env.params);
    const auto records = test::readRecords(diary(1));
    ASSERT_EQ(records.size(), 75u);  // 31 + 29 + 15 days
    EXPECT_EQ(dateOf(records.front()), "01.01.2024");
    EXPECT_EQ(dateOf(records.back()), "15.03.2024");
    EXPECT_EQ(records[10][1], 0.0);
    EXPECT_EQ(records[10][2], -999.0);
    EXPECT_EQ(records[10][250], -999.0);
    EXPECT_TRUE(env.log.contains("Die Tagebuchdatei ist noch nicht vorhanden und wird ab dem 1.1.2024 neu erzeugt."));
    EXPECT_TRUE(env.log.contains(" : 75 Datensätze."));
    EXPECT_TRUE(env.log.contains("Daten vom 1.1.2024 bis zum 15.3.2024"));
    EXPECT_EQ(env.plants.entries[1].recordCount, 75);
    EXPECT_EQ(formatDate(env.plants.entries[1].lastDate), "15.03.2024");
    // Loading a plant list must leave the data-management flag off.
    EXPECT_FALSE(env.ctx.flags.dataManagement);
}

// The pump-station switch chooses the templates only: it is off again before the diary is
// made, so a pumping station's days start with value 1 = 0.0 like every plant's.
TEST_F(PlantsTest, PumpingStationTakesItsOwnTemplatesAndValueOneLikeEveryPlant) {
    // Plant 2 is made with the pumping-station kind, so its XNAM32.TGB and JPARM32.TGB come from
    // the P-templates.
    setPlants({"Basisanlage", "Pumpwerk"});
    ASSERT_TRUE(CreatePlantDirectory(env.ctx, "@_ANL2", PlantKind::PumpingStation));
    EXPECT_EQ(test::readFile(env.config.plantDir(2) + "/XNAM32.TGB"), "PNAM32.TGB");
    EXPECT_EQ(test::readFile(env.config.plantDir(2) + "/JPARM32.TGB"), "PJPAR32.TGB");
    // The diary is made with the pumping-station kind as well, yet the check below requires 0.0 in
    // value 1 of every day.
    EnsureDiaryFile(env.ctx, env.plants, env.params, 2, PlantKind::PumpingStation);
    const auto records = test::readRecords(diary(2));
    ASSERT_EQ(records.size(), 75u);
    for (const DiaryRecord& r : records) EXPECT_EQ(r[1], 0.0);
    EXPECT_EQ(records[0][2], -999.0);
}

// A listed pumping station is completed like every plant: the weather code in value 1 of
// the appended days.
TEST_F(PlantsTest, ListedPumpingStationGetsTheWeatherCodeInAppendedDays) {
    // Plant 1's directory exists so the list can load it. Plant 2's own LIMITS.INI marks it as a
    // pumping station with weather code 3.
    setPlants({"Basisanlage", "Pumpwerk"});
    env.makePlantDir(1);
    ASSERT_TRUE(CreatePlantDirectory(env.ctx, "@_ANL2", PlantKind::PumpingStation));
    test::writeFile(env.config.plantDir(2) + "/LIMITS.INI",
                    "[Anlage]\r\nTeilanlage=Pumpwerk\r\nPumpstation=1\r\n[Programm]\r\nWetter=3\r\n");
    // Ten days from 01.03.2024, so records 10 to 14 (11.03. to 15.03.) are the days that loading
    // the list appends.
    test::writeDiary(diary(2), 2024, 3, 1, 10, false);
    LoadPlantList(env.ctx, env.plants, env.params);
    const auto records = test::readRecords(diary(2));
    ASSERT_EQ(records.size(), 15u);  // completed up to 15.03.
    for (std::size_t n = 10; n < records.size(); ++n) EXPECT_EQ(records[n][1], 3.0) << n;
}

// Without the group template the creation fails and the user is told which copy went wrong.
TEST_F(PlantsTest, MissingTemplateFailsThePlantCreation) {
    QFile::remove(env.path("XGRUP.TGB"));
    EXPECT_FALSE(CreatePlantDirectory(env.ctx, "@_ANL3"));
    EXPECT_TRUE(env.ui.notices.contains("Fehler beim Kopieren der Gruppendatei(2) !"));
}

// Completion fills each missing day up to the server date. Value 1 gets the plant's weather code.
// Values marked as auto repeat the last old record. All other values get -999.0.
TEST_F(PlantsTest, CompletionFillsMissingDaysWithWeatherCodeAndAutoValues) {
    setPlants({"Basisanlage"});
    env.makePlantDir(1);
    test::writeFile(env.config.plantDir(1) + "/LIMITS.INI", "[Programm]\r\nWetter=3\r\n");
    // 35 days from 01.01. end on 04.02. 25 days of February remain in the leap year and 15 of
    // March, so 40 are appended: 35 + 40 = 75.
    test::writeDiary(diary(1), 2024, 1, 1, 35);  // last day 04.02.2024, 40 days before 15.03.
    env.params.resetForPlant(1, "@_ANL1");
    env.params.setAutoValue(5, true);
    CompleteDiaryFile(env.ctx, env.plants, env.params, 1);
    const auto records = test::readRecords(diary(1));
    ASSERT_EQ(records.size(), 75u);
    const DiaryRecord& lastOld = records[34];
    // Indices 35 to 74 are the appended days. Value 5 is auto and is carried. Value 6 is not auto
    // and stays empty.
    for (int i = 35; i < 75; ++i) {
        EXPECT_EQ(records[static_cast<std::size_t>(i)][1], 3.0);
        EXPECT_EQ(records[static_cast<std::size_t>(i)][5], lastOld[5]);
        EXPECT_EQ(records[static_cast<std::size_t>(i)][6], -999.0);
        EXPECT_EQ(records[static_cast<std::size_t>(i)][250], -999.0);
    }
    EXPECT_EQ(dateOf(records[35]), "05.02.2024");
    EXPECT_EQ(dateOf(records[74]), "15.03.2024");
    EXPECT_TRUE(
        env.log.contains("Datensätze vom 4.2.2024 bis zum 15.3.2024 werden automatisch nachgetragen. Wettercode=3"));

    // Definitions that belong to another plant (this plant's could not be loaded) never
    // decide which values are carried.
    env.params.resetForPlant(2, "@_ANL2");
    env.params.setAutoValue(5, true);
    env.ctx.run.serverDate += 1;
    CompleteDiaryFile(env.ctx, env.plants, env.params, 1);
    EXPECT_EQ(test::readRecords(diary(1)).back()[5], -999.0);
}

// Each case rewrites a diary from 01.01.2023 ending on the case's date, then completes it with
// today at 02.01.2024.
TEST_F(PlantsTest, CompletionRunsAcrossTheYearEndAndNeverBeyondToday) {
    env.makePlantDir(1);
    struct Case {
        int lastYear, lastMonth, lastDay;
        std::size_t records;
    };
    // Today is 02.01.2024 in every case.
    TDateTime today = 0;
    tryEncodeDate(2024, 1, 2, today);
    env.ctx.run.serverDate = today;
    // Case 1: 30.12.2023 is day 364, so 31.12., 01.01. and 02.01. are added: 364 + 3 = 367. Case 2
    // already ends today: 365 + 2 = 367, nothing added. Case 3 ends three days past today: 365 + 5
    // = 370, kept as it is.
    const Case cases[] = {{2023, 12, 30, 364 + 3}, {2024, 1, 2, 367}, {2024, 1, 5, 370}};
    for (const Case& c : cases) {
        TDateTime last = 0;
        tryEncodeDate(c.lastYear, c.lastMonth, c.lastDay, last);
        TDateTime first = 0;
        tryEncodeDate(2023, 1, 1, first);
        // The record count is the inclusive number of days from 01.01.2023 to the case's last day.
        test::writeDiary(diary(1), 2023, 1, 1, static_cast<int>(last - first) + 1);
        CompleteDiaryFile(env.ctx, env.plants, env.params, 1);
        const auto records = test::readRecords(diary(1));
        ASSERT_EQ(records.size(), c.records) << c.lastDay;
        if (c.lastDay == 30) {
            EXPECT_EQ(dateOf(records[364]), "31.12.2023");
            EXPECT_EQ(dateOf(records[365]), "01.01.2024");
            EXPECT_EQ(dateOf(records[366]), "02.01.2024");
        }
    }
}

// The last record carries 31.02.2024, which has no date. Completion appends nothing, logs that the
// database needs repair and gives two notices.
TEST_F(PlantsTest, UndecodableLastDateStopsTheCompletionWithTheRepairHint) {
    env.makePlantDir(1);
    auto records = std::vector<DiaryRecord>{test::makeRecord(2024, 1, 1), test::makeRecord(2024, 1, 2)};
    records[1].setDate(31, 2, 2024);
    test::writeRecords(diary(1), records);
    CompleteDiaryFile(env.ctx, env.plants, env.params, 1);
    EXPECT_EQ(test::readRecords(diary(1)).size(), 2u);
    EXPECT_TRUE(env.log.contains("Fehler ! Datenbank muss repariert werden !"));
    EXPECT_EQ(env.ui.notices.size(), 2);
}

// A directory stands at the diary's path. The list logs that it cannot be opened and leaves it
// alone instead of creating a new diary there.
TEST_F(PlantsTest, ADiaryThatCannotBeOpenedIsNeverRecreated) {
    setPlants({"Basisanlage"});
    env.makePlantDir(1);
    ASSERT_TRUE(QDir().mkpath(diary(1)));  // there, but no file that opens
    LoadPlantList(env.ctx, env.plants, env.params);
    EXPECT_TRUE(QFileInfo(diary(1)).isDir());
    EXPECT_TRUE(env.log.contains("kann aber nicht geöffnet werden. Die Datei bleibt unverändert !"));
    EXPECT_FALSE(env.log.contains("neu erzeugt"));
}

// The workstations' read handles: a diary the server writes anew (by rename) is never read
// through the old descriptor, and every plant list starts without any.
TEST_F(PlantsTest, ANewDiaryAndEveryPlantListDropTheKeptReadHandles) {
    setPlants({"Basisanlage", "Zwei"});
    for (int n : {1, 2}) {
        env.makePlantDir(n);
        test::writeDiary(diary(n), 2024, 3, 1, 15);
        ASSERT_NE(env.ctx.readHandles.acquire(n, diary(n)), nullptr);
    }
    // Plant 2's diary disappears while its handle is kept: creating the new one drops it at
    // once, before anybody reads again.
    ASSERT_TRUE(QFile::remove(diary(2)));
    EnsureDiaryFile(env.ctx, env.plants, env.params, 2);
    EXPECT_TRUE(env.log.contains("Die Tagebuchdatei ist noch nicht vorhanden"));
    EXPECT_TRUE(env.ctx.readHandles.pathOf(2).isEmpty());
    EXPECT_EQ(env.ctx.readHandles.openCount(), 1);

    LoadPlantList(env.ctx, env.plants, env.params);
    EXPECT_EQ(env.ctx.readHandles.openCount(), 0);
}

// The archive names take the plant name with "/" and ":" as "_". The server date is set to the
// diary's last day, so completion appends nothing before copying.
TEST_F(PlantsTest, ArchivesHoldTheLastYearAndTheLastWeek) {
    setPlants({"Basis/Anlage:1"});
    env.makePlantDir(1);
    env.plants.names = {"Basis/Anlage:1"};
    env.plants.archiveDirectory = env.dir();
    struct Case {
        int records;
        int firstCopied;
        std::size_t yearCopies;
    };
    // 100 records fit a year, so all are copied from index 0. Of 400 records, the year copy keeps
    // the last 366, starting at index 400 - 366 = 34.
    const Case cases[] = {{100, 0, 100}, {400, 34, 366}};
    for (const Case& c : cases) {
        TDateTime today = 0;
        tryEncodeDate(2024, 1, 1, today);
        env.ctx.run.serverDate = today + c.records - 1;
        test::writeDiary(diary(1), 2024, 1, 1, c.records);
        CompleteDiaryFile(env.ctx, env.plants, env.params, 1);
        const auto year = test::readRecords(env.path("DATA32_@_ANL1_Basis_Anlage_1.TGB"));
        ASSERT_EQ(year.size(), c.yearCopies);
        const auto all = test::readRecords(diary(1));
        // Value 251 differs from record to record (record 11 holds 12.0 in the check test), so it
        // shows which record became the archive's first and last.
        EXPECT_EQ(year.front()[251], all[static_cast<std::size_t>(c.firstCopied)][251]);
        EXPECT_EQ(year.back()[251], all.back()[251]);
        // The week archive's name carries the clock's weekday number and holds 8 records.
        const int weekday = dayOfWeek(env.clock.now());
        const auto week = test::readRecords(env.path(QString("DATA32_%1_@_ANL1_Basis_Anlage_1.TGB").arg(weekday)));
        EXPECT_EQ(week.size(), 8u);
    }
}

// An archive directory that does not exist is only reported. Completion must not create it.
TEST_F(PlantsTest, MissingArchiveDirectoryIsReportedAndNotCreated) {
    env.makePlantDir(1);
    env.plants.names = {"Basis"};
    env.plants.archiveDirectory = env.path("fehlt/");
    test::writeDiary(diary(1), 2024, 3, 1, 15);
    CompleteDiaryFile(env.ctx, env.plants, env.params, 1);
    EXPECT_FALSE(QFileInfo::exists(env.path("fehlt")));
    EXPECT_TRUE(env.log.contains("DATA32_@_ANL1_Basis.TGB kann nicht erzeugt werden !"));
}

// The list ends at Anlage3, which is empty, so Anlage4 is never loaded even though its diary
// exists.
TEST_F(PlantsTest, PlantListStopsAtTheFirstEmptyNameAndLoadsPlantOneLast) {
    setPlants({"Basisanlage", "Zwei", "", "Vier"});
    for (int n : {1, 2, 4}) {
        env.makePlantDir(n);
        test::writeDiary(diary(n), 2024, 3, 15, 1);
    }
    // Plant 2's own part name replaces the name in the list. It is logged, kept in the entry and
    // written back to the configuration.
    test::writeFile(env.config.plantDir(2) + "/LIMITS.INI", "[Anlage]\r\nTeilanlage=Klaerwerk Nord\r\n");
    LoadPlantList(env.ctx, env.plants, env.params);
    EXPECT_EQ(env.plants.count, 2);
    const QStringList& h = env.log.history();
    const auto two = h.indexOf(QRegularExpression(".*> Anlage2 : Klaerwerk Nord$"));
    const auto one = h.indexOf(QRegularExpression(".*> Anlage1 : Basisanlage$"));
    ASSERT_GE(two, 0);
    ASSERT_GE(one, 0);
    // Plant 2 is logged before plant 1, so plant 1 is loaded last.
    EXPECT_LT(two, one);
    EXPECT_FALSE(env.log.contains("Anlage4"));
    EXPECT_EQ(env.plants.entries[2].name, "Klaerwerk Nord");
    IniFile ini(env.config.configPath);
    EXPECT_EQ(ini.readString("Multi", "Anlage2", ""), "Klaerwerk Nord");
    EXPECT_EQ(ini.readString("Programm", "Sicherung-365", ""), env.dir());

    // An empty first name is reported as a missing base plant.
    setPlants({""});
    LoadPlantList(env.ctx, env.plants, env.params);
    EXPECT_TRUE(env.log.contains("Fehler : Basisanlage ist nicht eingetragen !"));
}

// Plant 1 has a wrong date in record 10 and an undecodable one in record 20. Plant 2 is a
// zero-filled file that is reported for its size. Plant 3 starts on 01.03.
TEST_F(PlantsTest, CheckRepairsWrongDatesAndReportsDamagedFiles) {
    setPlants({"Basisanlage", "Zwei", "Drei"});
    // No plant list is loaded here, so the count the check walks through is set directly.
    env.plants.count = 3;
    env.makePlantDir(1);
    // The comma operator writes the 30-day diary first, then reads its records back.
    auto records = test::readRecords((test::writeDiary(diary(1), 2024, 1, 1, 30), diary(1)));
    records[10].setDate(1, 1, 2020);   // wrong date
    records[20].setDate(32, 1, 2024);  // no date at all
    records[20][7] = 77.0;
    test::writeRecords(diary(1), records);
    env.makePlantDir(2);
    test::writeFile(diary(2), QByteArray(2024 * 3 + 1, '\0'));
    env.makePlantDir(3);
    test::writeDiary(diary(3), 2024, 3, 1, 1);

    CheckAllDiaryFiles(env.ctx, env.plants);
    const auto fixed = test::readRecords(diary(1));
    // The repair gives each record the date its position implies: index 10 is 11.01., index 20 is
    // 21.01.
    EXPECT_EQ(dateOf(fixed[10]), "11.01.2024");
    EXPECT_EQ(dateOf(fixed[20]), "21.01.2024");
    EXPECT_EQ(fixed[20][7], 77.0);  // only the date is repaired
    EXPECT_EQ(fixed[11][251], 12.0);
    const QStringList& h = env.log.history();
    EXPECT_EQ(h.filter("Fehler in @_ANL1 ! Datum nicht kontinuierlich in DATA32.TGB !").size(), 2);
    EXPECT_EQ(h.filter("Fehler in @_ANL1 ! Datum-Encodierungsfehler in DATA32.TGB !").size(), 1);
    EXPECT_TRUE(env.log.contains("@_ANL1/DATA32.TGB : 30 Datensätze überprüft."));
    EXPECT_TRUE(env.log.contains("Fehler in @_ANL2 ! DATA32.TGB hat eine falsche Grösse !"));
    // The wrongly sized file gets no "records checked" line.
    EXPECT_FALSE(env.log.contains("@_ANL2/DATA32.TGB : "));
    EXPECT_TRUE(env.log.contains("Fehler in @_ANL3 ! DATA32.TGB beginnt nicht am 1.Januar !"));
    EXPECT_TRUE(env.log.contains("@_ANL3/DATA32.TGB : 1 Datensätze überprüft."));
    EXPECT_FALSE(env.log.contains("Lesefehler"));
}

}  // namespace
}  // namespace karstell
