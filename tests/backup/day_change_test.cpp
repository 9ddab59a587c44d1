/*
 * Tests the server's midnight handling. OnDateChange, called with the clock advanced, extends the
 * diary of each plant by the new day, tells connected workstations that the date changed and, on a
 * Sunday with the weekly switch on, runs a backup. RunWeeklyBackup is also called directly to
 * check what a backup copies, skips and reports, and where its run directory goes. The stations
 * callbacks of the fixture report the client count and collect every broadcast, so tests see both
 * without a network. The last tests cover the on/off switch and the directory edits, which ask the
 * scripted ui and write the ini.
 */
#include "backup/day_change.h"
#include "base/ini_file.h"
#include "plants/plant_directory.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace karstell {
namespace {

using test::TestEnv;

// One broadcast as the station callback received it.
struct Broadcast {
    QString text;
    int kind;
};

// Saturday 09.03.2024, 23:59:55, with plants 1, 2 and 4 (no 3) in the data directory.
class DayChangeTest : public ::testing::Test {
protected:
    // The 69 diary days run from 01.01. to 09.03.2024 (31 + 29 + 9 = 69), so the Sunday day change
    // adds the 70th.
    DayChangeTest() : env(2024, 3, 9) {
        TDateTime sat = 0, t = 0;
        tryEncodeDate(2024, 3, 9, sat);
        tryEncodeTime(23, 59, 55, 0, t);
        env.clock.set(sat + t);
        env.ctx.run.serverDate = sat;
        env.config.backupRoot = env.path("BTB_SICHERUNG/");
        {
            // Scoped so that the IniFile is destroyed before any code under test runs.
            IniFile ini(env.config.configPath);
            ini.writeString("Multi", "Anlage1", "Basisanlage");
            ini.writeString("Multi", "Anlage2", "Zwei");
        }
        for (int n : {1, 2, 4}) {
            env.makePlantDir(n);
            test::writeDiary(env.config.plantDir(n) + "/DATA32.TGB", 2024, 1, 1, 69);  // to 09.03.
            test::writeFile(env.config.plantDir(n) + "/LIMITS.INI", "[Anlage]\r\n");
        }
        QDir().mkpath(env.config.plantDir(1) + "/ONLINE");  // subdirectories are not copied
        // Plant 1's LIMITS.INI gets an old modification time so that a test can check the backup
        // copy keeps it.
        stamp = QDateTime(QDate(2023, 5, 17), QTime(8, 30, 0));
        QFile f(env.config.plantDir(1) + "/LIMITS.INI");
        f.open(QIODevice::ReadWrite);
        f.setFileTime(stamp, QFileDevice::FileModificationTime);
        // The workstation count and the broadcasts go through these callbacks, and a test can set
        // clients to 0.
        env.stations.onCount = [this] { return clients; };
        env.stations.onBroadcast = [this](const QString& text, int kind) { broadcasts.push_back({text, kind}); };
    }
    // Advances the clock first and then lets the server look for a date change, as its timer
    // would.
    void tick(double seconds) {
        env.clock.advanceSeconds(seconds);
        OnDateChange(env.ctx, env.plants, env.params);
    }
    // The run directory a backup is expected to make: the year, then month, day and time of the
    // clock at the run. 23:59:55 plus 10 seconds gives 10.03. 00:00:05.
    QString runDir() const { return env.path("BTB_SICHERUNG/2024/0310_00_00_05/"); }

    TestEnv env;
    QDateTime stamp;
    int clients = 1;
    std::vector<Broadcast> broadcasts;
};

TEST_F(DayChangeTest, SundayExtendsEveryPlantTellsTheWorkstationsAndBacksUp) {
    env.config.autoBackup = true;
    // Four seconds give 23:59:59; the date is unchanged, so nothing is broadcast.
    tick(4);  // still Saturday
    EXPECT_TRUE(broadcasts.empty());
    tick(6);  // Sunday 00:00:05
    // Both listed plants are checked for the 70th day.
    for (int n : {1, 2}) {
        const auto records = test::readRecords(env.config.plantDir(n) + "/DATA32.TGB");
        ASSERT_EQ(records.size(), 70u) << n;
        EXPECT_EQ(records.back()[251], 10.0);
    }
    ASSERT_EQ(broadcasts.size(), 1u);
    EXPECT_EQ(broadcasts[0].text, "Datum");
    EXPECT_EQ(broadcasts[0].kind, 3);
    EXPECT_EQ(formatDate(env.ctx.run.serverDate), "10.03.2024");
    // serverBusy is clear again once the day change is done.
    EXPECT_FALSE(env.ctx.flags.serverBusy);

    // The backup: plants 1 and 2 only (3 is missing), files only, with their file times.
    EXPECT_TRUE(QFileInfo(runDir() + "@_ANL1/DATA32.TGB").isFile());
    EXPECT_TRUE(QFileInfo(runDir() + "@_ANL2/DATA32.TGB").isFile());
    EXPECT_FALSE(QFileInfo::exists(runDir() + "@_ANL4"));
    EXPECT_FALSE(QFileInfo::exists(runDir() + "@_ANL1/ONLINE"));
    EXPECT_EQ(QFileInfo(runDir() + "@_ANL1/LIMITS.INI").lastModified(), stamp);
    EXPECT_EQ(test::readFile(runDir() + "@_ANL1/DATA32.TGB"), test::readFile(env.config.plantDir(1) + "/DATA32.TGB"));
    EXPECT_TRUE(env.log.contains("*Info* : Automatische Sicherung nach : " + env.path("BTB_SICHERUNG/")));
    EXPECT_TRUE(env.log.contains("*Info* : Sicherung beendet."));

    tick(10);  // the same day again: nothing more
    EXPECT_EQ(broadcasts.size(), 1u);
}

TEST_F(DayChangeTest, WithoutTheSwitchOrWorkstationsOnlyThePlantsAreExtended) {
    // With no workstations nothing is broadcast, and with autoBackup left off no backup root is
    // created. The diary is still extended.
    clients = 0;
    tick(10);
    EXPECT_EQ(test::readRecords(env.config.plantDir(1) + "/DATA32.TGB").size(), 70u);
    EXPECT_TRUE(broadcasts.empty());
    EXPECT_FALSE(QFileInfo::exists(env.path("BTB_SICHERUNG")));
}

// A pipe would hold the backup (and with it the whole server) on its first read.
TEST_F(DayChangeTest, BackupSkipsWhatIsNoRegularFile) {
    const QString plant = env.config.plantDir(1);
    // A named pipe in the plant directory; opening it for reading would block.
    ASSERT_EQ(::mkfifo(QFile::encodeName(plant + "/PIPE.TGB").constData(), 0600), 0);
    test::writeFile(env.path("outside.txt"), "outside");
    // A relative link leading out of the plant directory.
    ASSERT_TRUE(QFile::link("../outside.txt", plant + "/LINK.TGB"));
    env.clock.advanceSeconds(10);
    // Called directly, without the Sunday check. The clock is at 00:00:05, so runDir matches.
    RunWeeklyBackup(env.ctx);
    EXPECT_TRUE(env.log.contains("*Info* : " + plant + "/PIPE.TGB wird nicht gesichert : keine reguläre Datei !"));
    EXPECT_TRUE(env.log.contains("*Info* : " + plant +
                                 "/LINK.TGB wird nicht gesichert : Verknüpfung aus dem Verzeichnis hinaus !"));
    EXPECT_TRUE(env.log.contains("*Info* : Sicherung beendet."));
    EXPECT_EQ(test::readFile(runDir() + "@_ANL1/DATA32.TGB"), test::readFile(plant + "/DATA32.TGB"));
    EXPECT_FALSE(QFileInfo::exists(runDir() + "@_ANL1/PIPE.TGB"));
    EXPECT_FALSE(QFileInfo::exists(runDir() + "@_ANL1/LINK.TGB"));
}

TEST_F(DayChangeTest, EmptyPlantDirectoryGetsNoBackupDirectory) {
    // Only files are removed, which leaves plant 2's directory in place but empty.
    for (const QString& f : QDir(env.config.plantDir(2)).entryList(QDir::Files))
        QFile::remove(env.config.plantDir(2) + "/" + f);
    env.clock.advanceSeconds(10);
    RunWeeklyBackup(env.ctx);
    EXPECT_TRUE(QFileInfo(runDir() + "@_ANL1").isDir());
    // An empty plant gets no directory in the run, while plant 1 still gets one.
    EXPECT_FALSE(QFileInfo::exists(runDir() + "@_ANL2"));
}

TEST_F(DayChangeTest, BackupRefusesAnImplausibleYearButTheDayChangeGoesOn) {
    env.config.autoBackup = true;
    TDateTime sunday = 0;
    // Far from the fixture's 2024 server date, so a date change is seen; 0.25 of a day is 06:00.
    tryEncodeDate(1998, 3, 1, sunday);  // a Sunday
    env.clock.set(sunday + 0.25);
    OnDateChange(env.ctx, env.plants, env.params);
    // The backup refuses the year and logs it, yet the broadcast of the new date is still made.
    EXPECT_TRUE(env.log.contains("*Info* : Fehlerhaftes Systemdatum !"));
    EXPECT_EQ(broadcasts.size(), 1u);
}

TEST_F(DayChangeTest, BackupRunsInEveryYearUpTo2099) {
    struct Case {
        int year;
        bool backedUp;
    };
    // 2031 and 2099 are backed up and 2100 is refused. Each run lands in its own year directory as
    // 0601_12_00_00, because the clock is set to noon.
    for (const Case c : {Case{2031, true}, Case{2099, true}, Case{2100, false}}) {
        TDateTime day = 0;
        tryEncodeDate(c.year, 6, 1, day);
        env.clock.set(day + 0.5);
        RunWeeklyBackup(env.ctx);
        const QString run = env.path("BTB_SICHERUNG/" + QString::number(c.year) + "/0601_12_00_00/@_ANL1/DATA32.TGB");
        EXPECT_EQ(QFileInfo::exists(run), c.backedUp) << c.year;
    }
}

// An installation copied from a case-insensitive file system names its plants "@_anl<n>".
TEST_F(DayChangeTest, BackupFindsPlantDirectoriesWithoutRegardToCaseAndKeepsTheirNames) {
    ASSERT_TRUE(QDir(env.dir()).rename("@_ANL1", "@_anl1"));
    env.clock.advanceSeconds(10);
    RunWeeklyBackup(env.ctx);
    EXPECT_TRUE(QFileInfo(runDir() + "@_anl1/DATA32.TGB").isFile());
    EXPECT_TRUE(QFileInfo(runDir() + "@_ANL2/DATA32.TGB").isFile());
}

// A run is complete only under its own name; until then it is "<run>.part".
TEST_F(DayChangeTest, AnInterruptedRunNeverLooksComplete) {
    const QString run = runDir();
    // runDir ends with a slash; chopped(1) drops it before the suffix is added.
    const QString part = run.chopped(1) + ".part/";
    QDir().mkpath(part);
    // A plain file named like plant 2's directory makes the run fail part-way, after plant 1 has
    // been copied.
    test::writeFile(part + "@_ANL2", "a file where plant 2's directory would go");
    env.clock.advanceSeconds(10);
    RunWeeklyBackup(env.ctx);
    EXPECT_TRUE(QFileInfo(part + "@_ANL1/DATA32.TGB").isFile());
    // The run keeps its .part name and never reports success.
    EXPECT_FALSE(QFileInfo::exists(run));
    EXPECT_FALSE(env.log.contains("Sicherung beendet."));
}

TEST_F(DayChangeTest, UncreatableBackupRootIsReported) {
    // A file in the place of the backup root makes that directory impossible to create.
    test::writeFile(env.path("BTB_SICHERUNG"), "a file, not a directory");
    env.clock.advanceSeconds(10);
    RunWeeklyBackup(env.ctx);
    EXPECT_TRUE(
        env.log.contains("Sicherung : Verzeichnis  " + env.path("BTB_SICHERUNG/") + "  kann nicht erstellt werden !"));
    EXPECT_FALSE(env.log.contains("Sicherung beendet."));
}

TEST_F(DayChangeTest, WeeklySwitchAsksBeforeSwitchingOff) {
    // Switching on returns true, logs the change and asks nothing.
    EXPECT_TRUE(ToggleWeeklyBackup(env.ctx));
    EXPECT_TRUE(env.config.autoBackup);
    EXPECT_TRUE(env.log.contains("**** Automatische Sicherung eingeschaltet."));
    EXPECT_TRUE(env.ui.questions.isEmpty());
    // Switching off asks whether to leave it on; a yes keeps it on and returns false.
    env.ui.yesNoAnswers = {true};
    EXPECT_FALSE(ToggleWeeklyBackup(env.ctx));
    EXPECT_TRUE(env.config.autoBackup);
    EXPECT_FALSE(ToggleWeeklyBackup(env.ctx));  // no answer given: stays on
    // Only an explicit no switches it off.
    env.ui.yesNoAnswers = {false};
    EXPECT_TRUE(ToggleWeeklyBackup(env.ctx));
    EXPECT_FALSE(env.config.autoBackup);
    EXPECT_TRUE(env.log.contains("**** Automatische Sicherung ausgeschaltet !"));
    EXPECT_EQ(env.ui.questions.first(), "Achtung ! Automatische Sicherung eingeschaltet lassen ?");
    EXPECT_EQ(weeklyBackupCaption(true), "ist eingeschaltet");
}

TEST_F(DayChangeTest, DirectoryEditsEndWithASeparatorAndIgnoreEmptyEntries) {
    // Scripted answers in order: a path without a trailing separator, a blank entry, and an
    // archive path that already ends with one.
    env.ui.textAnswers = {QString("/srv/sicherung"), QString("  "), QString("/srv/archiv/")};
    EXPECT_TRUE(EditBackupDirectory(env.ctx));
    EXPECT_EQ(env.config.backupRoot, "/srv/sicherung/");
    // The blank answer is ignored: false is returned and backupRoot stays as set.
    EXPECT_FALSE(EditBackupDirectory(env.ctx));
    EXPECT_TRUE(EditArchiveDirectory(env.ctx));
    IniFile ini(env.config.configPath);
    EXPECT_EQ(ini.readString("Programm", "Sicherung-Pfad", ""), "/srv/sicherung/");
    EXPECT_EQ(ini.readString("Programm", "Sicherung-365", ""), "/srv/archiv/");
    EXPECT_EQ(env.ui.prompts.first(), "Sicherungsverzeichnis / Anderes Verzeichnis zur Sicherung ?");
}

}  // namespace
}  // namespace karstell
