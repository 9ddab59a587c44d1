/*
 * Tests the manual backup and restore functions against a temporary plant directory, a fixed clock
 * and a fake UI that records every question and message and answers yes/no questions from a queue.
 * The fixture builds plant 1 with a 166-day diary ending on the clock's day, its master data files
 * and an empty target directory. Each test then runs a backup, restore, master-data copy or file
 * inspection and checks the outcome, the exact German texts shown, the bytes left in the backup
 * and diary files, the backup log and the last-backup date in LIMITS.INI. Answers must be queued
 * in env.ui.yesNoAnswers before a call, in the order the questions come, and messages are cleared
 * between calls so each check sees only one call's output. RestoreTest adds a January backup with
 * marked values so a check can tell restored days from untouched ones.
 */
#include "backup/manual_backup.h"
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/ini_file.h"
#include "diary/data32_format.h"
#include "plants/limits_ini.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <cmath>
#include <csignal>

namespace karstell {
namespace {

using test::TestEnv;

using test::dateOf;

// Formats a record's date for comparison with "dd.mm.yyyy" strings, and gives "?" when the
// record's date cannot be read, so a broken record fails the comparison instead of throwing.
QString dateOf(const DiaryRecord& r) {
    TDateTime t = 0;
    return r.date(t) ? formatDate(t) : QStringLiteral("?");
}

// Plant 1 "Kläranlage Süd" with a diary from 1 January 2025 to the clock's day
// (15.06.2025), its master data, and an empty backup directory.
class ManualBackupTest : public ::testing::Test {
protected:
    // The clock is fixed at 15.06.2025, which is the last diary day, the date in log lines and the
    // name of the complete-backup folder.
    ManualBackupTest() : env(2025, 6, 15) {
        env.makePlantDir(1);
        // The trailing slash lets file names be appended directly.
        plantDir = env.config.plantDir(1) + '/';
        // 166 days from 1 January run through 15 June: 31 + 28 + 31 + 30 + 31 + 15 = 166.
        test::writeDiary(plantDir + "DATA32.TGB", 2025, 1, 1, 166);
        for (const char* name : {"XNAM32.TGB", "XGRUP.TGB", "JPARM32.TGB"}) test::writeFile(plantDir + name, name);
        test::writeFile(plantDir + "LIMITS.INI", "[Anlage]\r\nOrt=Süd\r\n");
        // This content is compared byte for byte with the KARSTELLSERVER.INI copied by the
        // master-data backup.
        test::writeFile(env.config.configPath, "[Programm]\r\nDebugLevel=0\r\n");
        target = env.path("stick/");
        QDir().mkpath(target);
        // A period backup names its file "PDATA32_" plus the plant name.
        backupFile = target + "PDATA32_Kläranlage Süd.TGB";
    }

    // Builds a period backup request for plant 1 into the fixture's target directory; callers
    // change single fields, such as targetDir or withMasterData, afterwards.
    PeriodBackupRequest period(TDateTime start, TDateTime end) const {
        PeriodBackupRequest r;
        r.plant = 1;
        r.plantName = QStringLiteral("Kläranlage Süd");
        r.start = start;
        r.end = end;
        r.targetDir = target;
        return r;
    }
    // The first quarter into an empty directory, confirmed.
    BackupResult firstQuarter() {
        // Only one answer is queued because an empty target asks just the "save from date"
        // question.
        env.ui.yesNoAnswers = {true};
        return BackupPlant(env.ctx, period(dateOf(2025, 1, 1), dateOf(2025, 3, 31)));
    }
    // Marked as confirmed, so RestorePlant asks no question unless a test clears the flag.
    RestoreRequest restoreOf(const QString& file, TDateTime start, TDateTime end) const {
        RestoreRequest r;
        r.plant = 1;
        r.plantName = QStringLiteral("Kläranlage Süd");
        r.start = start;
        r.end = end;
        r.backupFile = file;
        r.confirmed = true;
        return r;
    }

    TestEnv env;
    QString plantDir;
    QString target;
    QString backupFile;
};

TEST_F(ManualBackupTest, QuarterIntoEmptyDirectoryThenAppendApril) {
    const BackupResult first = firstQuarter();
    ASSERT_TRUE(first.ok()) << env.ui.messages.join(" | ").toStdString();
    EXPECT_EQ(first.file, backupFile);
    auto records = test::readRecords(backupFile);
    ASSERT_EQ(records.size(), 90u);  // 2025 is no leap year
    EXPECT_EQ(dateOf(records.front()), "01.01.2025");
    EXPECT_EQ(dateOf(records.back()), "31.03.2025");
    // Each record takes 2024 bytes, so the first quarter must be the first 90 × 2024 = 182160
    // bytes of the diary, copied unchanged.
    EXPECT_EQ(test::readFile(backupFile), test::readFile(plantDir + "DATA32.TGB").left(90 * 2024));
    EXPECT_EQ(env.ui.questions,
              QStringList({"Daten ab dem 1.1.2025 sichern ?\r\nDie schon vorhandenen Daten auf dem\r\n"
                           "Sicherungslaufwerk werden dabei gelöscht !"}));
    EXPECT_EQ(env.ui.messages, QStringList({"Sicherung erfolgreich abgeschlossen."}));
    // A log line is the clock's date, " : " and the target directory.
    EXPECT_EQ(ReadBackupLog(env.ctx, 1), QStringList({"15.06.2025 : " + target}));
    EXPECT_EQ(LimitsIni(plantDir).read(limits::kLastBackup), "15.06.2025");
    // Only the final file may remain, so any temporary file used while writing must be gone.
    EXPECT_EQ(QDir(target).entryList(QDir::Files), QStringList({"PDATA32_Kläranlage Süd.TGB"}));  // no leftovers

    env.ui.questions.clear();
    env.ui.yesNoAnswers = {false, true, true};  // not overwrite, append, confirm
    TDateTime shownFirst = 0, shownLast = 0;
    BackupCallbacks callbacks;
    // The callback gets the first and last day already in the backup, so it must report the first
    // quarter before April is added.
    callbacks.showContent = [&](TDateTime a, TDateTime b) { shownFirst = a, shownLast = b; };
    const BackupResult append = BackupPlant(env.ctx, period(dateOf(2025, 4, 1), dateOf(2025, 4, 30)), callbacks);
    ASSERT_TRUE(append.ok()) << env.ui.messages.join(" | ").toStdString();
    // Only the appended April days are counted, not the 90 already present.
    EXPECT_EQ(append.records, 30);
    EXPECT_EQ(formatDate(shownFirst), "01.01.2025");
    EXPECT_EQ(formatDate(shownLast), "31.03.2025");
    EXPECT_EQ(env.ui.questions.last(), "Daten ab dem 1.4.2025 an eine evtl.\r\nvorhandene Sicherung anhängen ?");
    records = test::readRecords(backupFile);
    ASSERT_EQ(records.size(), 120u);
    EXPECT_EQ(dateOf(records[90]), "01.04.2025");
    EXPECT_EQ(dateOf(records.back()), "30.04.2025");
    EXPECT_EQ(ReadBackupLog(env.ctx, 1).size(), 2);
}

// An append must start on the day after the backup's last day and must extend it.
TEST_F(ManualBackupTest, AppendThatWouldLeaveAGapOrAddNothingIsRefused) {
    ASSERT_TRUE(firstQuarter().ok());
    const QByteArray before = test::readFile(backupFile);
    struct Case {
        TDateTime start, end;
        const char* message;
    };
    // Starting on 5 April would leave 1–4 April missing; ending on 31 March adds nothing beyond
    // the backup's last day.
    const Case cases[] = {
        {dateOf(2025, 4, 5), dateOf(2025, 4, 30),
         "Das Startdatum ist größer als das Datum\r\ndes letzten Datensatzes auf dem Sicherungslaufwerk ! \r\n"
         "Benutzen Sie eine neue Diskette."},
        {dateOf(2025, 3, 1), dateOf(2025, 3, 31),
         "Zeitraum auf Sicherungslaufwerk ist \r\ngrößer als der ausgewählte Zeitraum ! \r\n"
         "Benutzen Sie eine neue Diskette."},
    };
    for (const Case& c : cases) {
        env.ui.messages.clear();
        env.ui.yesNoAnswers = {false, true, true};
        const BackupResult r = BackupPlant(env.ctx, period(c.start, c.end));
        EXPECT_EQ(r.outcome, BackupOutcome::Declined) << c.message;
        EXPECT_EQ(env.ui.messages, QStringList({QString::fromUtf8(c.message)}));
        // A refused append must leave the earlier backup byte for byte as it was.
        EXPECT_EQ(test::readFile(backupFile), before);
    }
    // Only the log line from the first quarter exists, so refused attempts are not logged.
    EXPECT_EQ(ReadBackupLog(env.ctx, 1).size(), 1);
}

TEST_F(ManualBackupTest, StartEqualToEndIsRefusedForABackupButRestoresOneDay) {
    // A backup needs a period longer than one day, and it is refused before any file is created.
    const BackupResult r = BackupPlant(env.ctx, period(dateOf(2025, 2, 1), dateOf(2025, 2, 1)));
    EXPECT_EQ(r.outcome, BackupOutcome::Declined);
    EXPECT_EQ(env.ui.messages, QStringList({"Falscher Zeitraum gewählt !"}));
    EXPECT_FALSE(QFileInfo::exists(backupFile));

    ASSERT_TRUE(firstQuarter().ok());
    auto diary = test::readRecords(plantDir + "DATA32.TGB");
    // Index 31 is 1 February, because January fills indices 0 to 30.
    diary[31][7] = 4711.0;  // 01.02. changed after the backup
    test::writeRecords(plantDir + "DATA32.TGB", diary);
    env.ui.messages.clear();
    const BackupResult restored =
        RestorePlant(env.ctx, env.plants, restoreOf(backupFile, dateOf(2025, 2, 1), dateOf(2025, 2, 1)));
    ASSERT_TRUE(restored.ok()) << env.ui.messages.join(" | ").toStdString();
    EXPECT_EQ(restored.records, 1);
    // The expected number is the value the generated diary held for index 7 on that day, so the
    // backed-up value replaced the changed 4711.
    EXPECT_EQ(test::readRecords(plantDir + "DATA32.TGB")[31][7], 7 + (dateOf(2025, 2, 1) - 45000.0) / 1000.0);
    EXPECT_EQ(env.ui.messages, QStringList({"Wiederherstellung erfolgreich abgeschlossen."}));
    // What the restore overwrote can be put back by hand.
    const auto undo = test::readRecords(plantDir + kRestoreUndoFileName);
    ASSERT_EQ(undo.size(), 1u);
    EXPECT_EQ(undo[0][7], 4711.0);
}

TEST_F(ManualBackupTest, DateGapStopsTheBackupWithWholeRecordsOnly) {
    auto diary = test::readRecords(plantDir + "DATA32.TGB");
    // Index 20 is 21 January; giving it a May date breaks the run of days during the copy.
    diary[20].setDate(5, 5, 2025);  // 21.01. carries a wrong date
    test::writeRecords(plantDir + "DATA32.TGB", diary);
    const BackupResult r = firstQuarter();
    EXPECT_EQ(r.outcome, BackupOutcome::Failed);
    EXPECT_EQ(env.ui.messages,
              QStringList({"Falsches Datum in der Tagebuchdatei > DATA.TGB < !",
                           "Informieren Sie Vandrell Systems, um Ihnen bei\r\nder Korrektur der Daten behilflich zu "
                           "sein."}));
    // The days before the gap stay as a partial backup of whole records; nothing says it
    // was a success.
    EXPECT_EQ(QFileInfo(backupFile).size(), 20 * 2024);
    EXPECT_TRUE(ReadBackupLog(env.ctx, 1).isEmpty());
    // An empty string means no last-backup date was recorded.
    EXPECT_EQ(LimitsIni(plantDir).read(limits::kLastBackup), "");
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 1);
}

// A write error half-way (the file size limit of the process) leaves the earlier backup as
// it was: an overwrite is built beside it, an append is cut back.
TEST_F(ManualBackupTest, WriteErrorHalfWayKeepsTheEarlierBackup) {
    struct Case {
        const char* name;
        std::deque<bool> answers;
    };
    // An overwrite answers yes to overwriting and then confirms; an append declines overwriting,
    // chooses to append and confirms.
    const Case cases[] = {{"overwrite", {true, true}}, {"append", {false, true, true}}};
    for (const Case& c : cases) {
        env.ui.messages.clear();
        // Each case starts from a fresh first-quarter file, so both cases compare against the same
        // 90 records.
        QFile::remove(backupFile);
        ASSERT_TRUE(firstQuarter().ok());
        const QByteArray before = test::readFile(backupFile);
        env.ui.messages.clear();
        env.ui.yesNoAnswers = c.answers;
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // Ignoring SIGXFSZ makes a write past the size limit fail with an error that the backup
        // can report, instead of ending the test process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        // 90 days are 182160 bytes, so a 200000-byte cap stops the write after about 8.8 of the
        // April records and splits a record.
        limited.rlim_cur = 200000;  // part way into the new days (120 days are 242880 bytes)
        setrlimit(RLIMIT_FSIZE, &limited);
        const BackupResult r = BackupPlant(env.ctx, period(dateOf(2025, 1, 1), dateOf(2025, 4, 30)));
        // The old limit and handler are put back before any check, so later file writes in the
        // test run are not capped.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_EQ(r.outcome, BackupOutcome::Failed) << c.name;
        EXPECT_EQ(env.ui.messages, QStringList({"Fehler beim Schreiben auf das Sicherungslaufwerk !"})) << c.name;
        EXPECT_EQ(test::readFile(backupFile), before) << c.name;
        EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 1) << c.name;
        EXPECT_EQ(ReadBackupLog(env.ctx, 1).size(), 1) << c.name;
        // Removing the log lets the next case's first quarter start again from one log line.
        QFile::remove(plantDir + "SICHERUNGSLOG.TGB");
    }
}

TEST_F(ManualBackupTest, MasterDataAndItsFirstFailure) {
    ASSERT_TRUE(BackupMasterData(env.ctx, 1, "Kläranlage Süd", target + "@_ANL1", true));
    EXPECT_EQ(env.ui.messages, QStringList({"Stammdaten gesichert."}));
    QStringList files = QDir(target + "@_ANL1").entryList(QDir::Files, QDir::Name);
    // The master data holds the plant's three data files, LIMITS.INI, the program configuration
    // and an ID.TXT naming the plant.
    EXPECT_EQ(files,
              QStringList({"ID.TXT", "JPARM32.TGB", "KARSTELLSERVER.INI", "LIMITS.INI", "XGRUP.TGB", "XNAM32.TGB"}));
    // ID.TXT holds the plant name in CP1252 followed by CR LF.
    EXPECT_EQ(test::readFile(target + "@_ANL1/ID.TXT"), toCp1252("Kläranlage Süd") + "\r\n");
    EXPECT_EQ(test::readFile(target + "@_ANL1/KARSTELLSERVER.INI"), test::readFile(env.config.configPath));

    env.ui.messages.clear();
    QFile::remove(plantDir + "XGRUP.TGB");
    EXPECT_FALSE(BackupMasterData(env.ctx, 1, "Kläranlage Süd", target + "neu", true));
    EXPECT_EQ(env.ui.messages, QStringList({"Fehler beim Kopieren der Gruppendatei(2) !"}));
    // Copying stops at the first missing file and does not remove what was already copied, so
    // XNAM32.TGB, copied before the group file, stays behind.
    EXPECT_EQ(QDir(target + "neu").entryList(QDir::Files), QStringList({"XNAM32.TGB"}));

    env.ui.messages.clear();
    EXPECT_FALSE(BackupMasterData(env.ctx, 1, "x", target + "fehlt/tiefer", false));
    // The message shows the target path with a slash appended.
    EXPECT_EQ(env.ui.messages, QStringList({"Verzeichnis " + target + "fehlt/tiefer/ konnte nicht erstellt werden !"}));
}

TEST_F(ManualBackupTest, APeriodBackupWhoseMasterDataFailedIsNoSuccess) {
    QFile::remove(plantDir + "XGRUP.TGB");
    PeriodBackupRequest request = period(dateOf(2025, 1, 1), dateOf(2025, 3, 31));
    // The days are copied first; the master-data failure then downgrades the whole result.
    request.withMasterData = true;
    env.ui.yesNoAnswers = {true};
    const BackupResult r = BackupPlant(env.ctx, request);
    EXPECT_EQ(r.outcome, BackupOutcome::Failed);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(env.ui.messages, QStringList({"Fehler beim Kopieren der Gruppendatei(2) !",
                                            "Sicherung unvollständig : die Stammdaten wurden nicht gesichert !"}));
    // The days are saved all the same, but nothing claims a backup.
    EXPECT_EQ(test::readRecords(backupFile).size(), 90u);
    // No log line and no last-backup date are written when the master data failed.
    EXPECT_TRUE(ReadBackupLog(env.ctx, 1).isEmpty());
    EXPECT_EQ(LimitsIni(plantDir).read(limits::kLastBackup), "");
}

TEST_F(ManualBackupTest, CompleteBackupGoesOnPastAFailingPlant) {
    // Plant entries are addressed from index 1, so three plants use entries 1 to 3.
    env.plants.count = 3;
    env.plants.entries[1].name = "Kläranlage Süd";
    env.plants.entries[2].name = "Zwei";
    env.plants.entries[3].name = "Drei";
    for (int n : {2, 3}) {
        env.makePlantDir(n);
        const QString dir = env.config.plantDir(n) + '/';
        for (const char* name : {"XNAM32.TGB", "XGRUP.TGB", "JPARM32.TGB", "LIMITS.INI"})
            test::writeFile(dir + name, name);
        // Plant 2 gets no diary, so its raw data copy fails while plants 1 and 3 are complete.
        if (n == 3) test::writeDiary(dir + "DATA32.TGB", 2025, 6, 1, 15);  // plant 2 has no diary
    }
    // Of these three files, B_Juni.TXT and stax1.dat must go into the complete backup and
    // ANDERES.TXT must not.
    test::writeFile(plantDir + "B_Juni.TXT", "Bericht");
    test::writeFile(plantDir + "stax1.dat", "Statistik");
    test::writeFile(plantDir + "ANDERES.TXT", "x");

    const BackupResult r = BackupAllPlants(env.ctx, env.plants, target, true);
    // A complete backup goes into a folder named after the clock's date, with one "@_ANL<n>"
    // subfolder per plant.
    const QString root = target + "2025_06_15";
    EXPECT_EQ(r.failedPlants, QStringList({"@_ANL2"}));
    // One failing plant makes the whole run Failed, although the other plants are still saved.
    EXPECT_EQ(r.outcome, BackupOutcome::Failed);
    EXPECT_EQ(env.ui.messages, QStringList({"Fehler beim Sichern der Rohdaten : @_ANL2",
                                            "Stammdaten und Rohdaten im Verzeichnis " + root +
                                                " gesichert.\r\n"
                                                "Nicht gesichert : @_ANL2 !"}));
    // In a complete backup the whole diary goes into PDATA32.TGB, without the plant name.
    EXPECT_EQ(test::readFile(root + "/@_ANL1/PDATA32.TGB"), test::readFile(plantDir + "DATA32.TGB"));
    EXPECT_EQ(test::readRecords(root + "/@_ANL3/PDATA32.TGB").size(), 15u);
    EXPECT_EQ(test::readFile(root + "/@_ANL3/ID.TXT"), "Drei\r\n");
    EXPECT_TRUE(QFileInfo::exists(root + "/@_ANL1/B_Juni.TXT"));
    EXPECT_TRUE(QFileInfo::exists(root + "/@_ANL1/stax1.dat"));
    EXPECT_FALSE(QFileInfo::exists(root + "/@_ANL1/ANDERES.TXT"));
    // Each saved plant logs its own subfolder; the failed plant 2 logs nothing.
    EXPECT_EQ(ReadBackupLog(env.ctx, 1), QStringList({"15.06.2025 : " + root + "/@_ANL1/"}));
    EXPECT_TRUE(ReadBackupLog(env.ctx, 2).isEmpty());
    EXPECT_EQ(ReadBackupLog(env.ctx, 3).size(), 1);
}

TEST_F(ManualBackupTest, CompleteBackupToADiskDriveIsRefused) {
    // Drive A: and B: are recognised in either case, with or without a path after the colon.
    for (const char* path : {"a:\\x", "B:\\", "A:"}) {
        env.ui.messages.clear();
        EXPECT_EQ(BackupAllPlants(env.ctx, env.plants, path, false).outcome, BackupOutcome::Declined) << path;
        EXPECT_EQ(env.ui.messages, QStringList({"Komplett-Sicherung nach Laufwerk A: oder B: nicht möglich !"}));
    }
}

TEST_F(ManualBackupTest, MissingOrUnusableTargetIsReportedBeforeAnythingIsWritten) {
    struct Case {
        QString dir;
        const char* message;
    };
    test::writeFile(env.path("eine-datei"), "x");
    // A missing directory and a path that is a plain file give different messages, both before
    // anything is written.
    const Case cases[] = {{env.path("gibt-es-nicht"), "Keine Diskette im Laufwerk !"},
                          {env.path("eine-datei"), "Diskette ist nicht formatiert!"}};
    for (const Case& c : cases) {
        env.ui.messages.clear();
        PeriodBackupRequest r = period(dateOf(2025, 1, 1), dateOf(2025, 1, 31));
        r.targetDir = c.dir;
        EXPECT_EQ(BackupPlant(env.ctx, r).outcome, BackupOutcome::Failed);
        EXPECT_EQ(env.ui.messages, QStringList({QString::fromUtf8(c.message)}));
    }
    EXPECT_TRUE(ReadBackupLog(env.ctx, 1).isEmpty());
}

TEST_F(ManualBackupTest, ServerCloseStopsBackupAndRestoreWithoutSuccess) {
    ASSERT_TRUE(firstQuarter().ok());
    const QByteArray backup = test::readFile(backupFile);
    const QByteArray diary = test::readFile(plantDir + "DATA32.TGB");
    env.ui.messages.clear();
    // With a server close pending, both calls must stop at once: no message, no file changed, no
    // log line.
    env.ctx.flags.closePending = true;
    env.ui.yesNoAnswers = {true, true};
    EXPECT_EQ(BackupPlant(env.ctx, period(dateOf(2025, 1, 1), dateOf(2025, 4, 30))).outcome, BackupOutcome::Stopped);
    EXPECT_EQ(RestorePlant(env.ctx, env.plants, restoreOf(backupFile, dateOf(2025, 1, 1), dateOf(2025, 3, 31))).outcome,
              BackupOutcome::Stopped);
    EXPECT_TRUE(env.ui.messages.isEmpty()) << env.ui.messages.join(" | ").toStdString();
    EXPECT_EQ(test::readFile(backupFile), backup);
    EXPECT_EQ(test::readFile(plantDir + "DATA32.TGB"), diary);
    EXPECT_EQ(ReadBackupLog(env.ctx, 1).size(), 1);
    // The data management flag must be false again after the stopped calls, not left set.
    EXPECT_FALSE(env.ctx.flags.dataManagement);
}

TEST_F(ManualBackupTest, DriveRootAsksForAFormattedDisk) {
    PeriodBackupRequest r = period(dateOf(2025, 1, 1), dateOf(2025, 1, 31));
    // A root directory as target first asks whether a formatted disk is inserted; answering no
    // ends the backup as Declined.
    r.targetDir = "/";
    env.ui.yesNoAnswers = {false};
    EXPECT_EQ(BackupPlant(env.ctx, r).outcome, BackupOutcome::Declined);
    EXPECT_EQ(env.ui.questions, QStringList({"Formatierte Diskette eingelegt ?"}));
    EXPECT_FALSE(QFileInfo::exists("/PDATA32_Kläranlage Süd.TGB"));
}

class RestoreTest : public ManualBackupTest {
protected:
    // A backup of January whose value 3 is 333 everywhere; day 10 carries the lock mark.
    QString januaryBackup() {
        std::vector<DiaryRecord> records;
        for (int d = 1; d <= 31; ++d) {
            DiaryRecord r = test::makeRecord(2025, 1, d);
            r[3] = 333.0;
            // Day 10 (index 9) carries the lock mark, so the test can see that whole records, mark
            // included, are restored.
            if (d == 10) r[data32::kLockIndex] = data32::kLockValue;
            records.push_back(r);
        }
        test::writeRecords(backupFile, records);
        return backupFile;
    }
};

TEST_F(RestoreTest, LongerPeriodThanTheBackupWritesTheDaysPresentThenReportsTheReadError) {
    const QString file = januaryBackup();
    // The period is 41 days (31 January days and 10 February days), but the backup ends on 31
    // January.
    const BackupResult r = RestorePlant(env.ctx, env.plants, restoreOf(file, dateOf(2025, 1, 1), dateOf(2025, 2, 10)));
    EXPECT_EQ(r.outcome, BackupOutcome::Failed);
    // The 31 days found are written before the read error is reported, and are counted.
    EXPECT_EQ(r.records, 31);
    EXPECT_EQ(env.ui.messages, QStringList({"Fehler beim Lesen des Sicherungs-Laufwerks !"}));
    const auto diary = test::readRecords(plantDir + "DATA32.TGB");
    ASSERT_EQ(diary.size(), 166u);
    EXPECT_EQ(diary[30][3], 333.0);
    EXPECT_TRUE(diary[9].isLocked());  // the record went in whole
    // Index 31 is 1 February, which the backup lacks, so it keeps its own value.
    EXPECT_NE(diary[31][3], 333.0);
    // The undo file holds all 41 days of the requested period, saved before anything was written.
    EXPECT_EQ(test::readRecords(plantDir + kRestoreUndoFileName).size(), 41u);
}

TEST_F(RestoreTest, PeriodBeyondTheDiarysEndAppends) {
    const QString file = januaryBackup();
    // The diary is cut to 1 to 20 January, and the plant list entry is set to match.
    test::writeDiary(plantDir + "DATA32.TGB", 2025, 1, 1, 20);
    env.plants.count = 1;
    env.plants.entries[1] = {QStringLiteral("Kläranlage Süd"), 20, dateOf(2025, 1, 1), dateOf(2025, 1, 20)};
    // Restoring 15 to 31 January overwrites 15 to 20 and appends 21 to 31, giving 31 records.
    const BackupResult r = RestorePlant(env.ctx, env.plants, restoreOf(file, dateOf(2025, 1, 15), dateOf(2025, 1, 31)));
    ASSERT_TRUE(r.ok()) << env.ui.messages.join(" | ").toStdString();
    const auto diary = test::readRecords(plantDir + "DATA32.TGB");
    ASSERT_EQ(diary.size(), 31u);
    EXPECT_EQ(dateOf(diary.back()), "31.01.2025");
    EXPECT_EQ(diary.back()[3], 333.0);
    // Index 13 is 14 January, before the restored period, so it stays untouched.
    EXPECT_NE(diary[13][3], 333.0);
    EXPECT_EQ(test::readRecords(plantDir + kRestoreUndoFileName).size(), 6u);  // 15. .. 20.
    // The plant list shows the new last day.
    EXPECT_EQ(env.plants.entries[1].recordCount, 31);
    EXPECT_EQ(formatDate(env.plants.entries[1].firstDate), "01.01.2025");
    EXPECT_EQ(formatDate(env.plants.entries[1].lastDate), "31.01.2025");
}

TEST_F(RestoreTest, RestoredValuesPassTheValueBoundOfEveryWriter) {
    const QString file = januaryBackup();
    auto records = test::readRecords(file);
    struct Case {
        int index;
        double value;
        bool kept;
    };
    // NaN, infinity and values of magnitude 1e12 or more become the missing-value marker and are
    // logged; values up to ±999999999999 are kept.
    const Case cases[] = {
        {4, std::nan(""), false}, {5, 1e300, false},         {6, -1e12, false},           {7, 1e12, false},
        {8, HUGE_VAL, false},     {9, 999999999999.0, true}, {11, -999999999999.0, true}, {12, -999.0, true},
    };
    // Index 2 is 3 January, the day named in the expected log text.
    for (const Case& c : cases) records[2][c.index] = c.value;
    test::writeRecords(file, records);
    const BackupResult r = RestorePlant(env.ctx, env.plants, restoreOf(file, dateOf(2025, 1, 1), dateOf(2025, 1, 5)));
    ASSERT_TRUE(r.ok()) << env.ui.messages.join(" | ").toStdString();
    const DiaryRecord day = test::readRecords(plantDir + "DATA32.TGB")[2];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        if (c.kept) {
            EXPECT_EQ(day[c.index], c.value);
        } else {
            EXPECT_EQ(day[c.index], data32::kNoValue);
            EXPECT_TRUE(env.log.contains(QStringLiteral(" : unzulässiger Wert bei Index ") + QString::number(c.index) +
                                         QStringLiteral(" vom 3.1.2025 wird als fehlender Wert zurückgesichert !")));
        }
    }
    // The marked value 333 of the same record still comes through.
    EXPECT_EQ(day[3], 333.0);
}

TEST_F(RestoreTest, RestoreFromTheWrongFileIsUndoneWithTheSavedDays) {
    const QByteArray original = test::readFile(plantDir + "DATA32.TGB");
    ASSERT_TRUE(
        RestorePlant(env.ctx, env.plants, restoreOf(januaryBackup(), dateOf(2025, 1, 5), dateOf(2025, 1, 25))).ok());
    ASSERT_NE(test::readFile(plantDir + "DATA32.TGB"), original);
    // The undo file has the same record format, so restoring the same period from it brings back
    // the original diary bytes.
    const BackupResult undo = RestorePlant(
        env.ctx, env.plants, restoreOf(plantDir + kRestoreUndoFileName, dateOf(2025, 1, 5), dateOf(2025, 1, 25)));
    ASSERT_TRUE(undo.ok()) << env.ui.messages.join(" | ").toStdString();
    EXPECT_EQ(test::readFile(plantDir + "DATA32.TGB"), original);
}

TEST_F(RestoreTest, CompleteBackupOfThePlantRestoresWithoutWarning) {
    env.plants.count = 1;
    env.plants.entries[1].name = "Kläranlage Süd";
    // Backs up only plant 1, so the restore below reads a file from that plant's own
    // complete-backup folder.
    ASSERT_EQ(BackupAllPlants(env.ctx, env.plants, target, false).outcome, BackupOutcome::Done);
    const QByteArray saved = test::readFile(plantDir + "DATA32.TGB");
    test::writeDiary(plantDir + "DATA32.TGB", 2025, 1, 1, 166, false);  // all values lost
    env.ui.messages.clear();
    const BackupResult r =
        RestorePlant(env.ctx, env.plants,
                     restoreOf(target + "2025_06_15/@_ANL1/PDATA32.TGB", dateOf(2025, 1, 1), dateOf(2025, 6, 15)));
    ASSERT_TRUE(r.ok()) << env.ui.messages.join(" | ").toStdString();
    // The complete backup holds ID.TXT for this plant, so no warning about another plant is shown.
    EXPECT_EQ(env.ui.messages, QStringList({"Wiederherstellung erfolgreich abgeschlossen."}));
    EXPECT_EQ(test::readFile(plantDir + "DATA32.TGB"), saved);
}

// Plants 1 and 2 backed up with master data into one directory (the dialog keeps one
// path), and a file of a third plant without master data: the warning compares the plant
// the file came from with the plant restored into.
TEST_F(RestoreTest, TheWarningNamesThePlantTheBackupCameFrom) {
    env.makePlantDir(2);
    test::writeDiary(env.config.plantDir(2) + "/DATA32.TGB", 2025, 1, 1, 166);
    // Writes the plant names as ID.TXT into "@_ANL1" and "@_ANL2" of the target, as a master-data
    // backup would.
    for (const auto& [dir, name] : {std::pair{"@_ANL1", "Kläranlage Süd"}, std::pair{"@_ANL2", "Zwei: Nord"}}) {
        QDir().mkpath(target + dir);
        test::writeFile(target + dir + "/ID.TXT", toCp1252(QString::fromUtf8(name)) + "\r\n");
    }
    const QString south = januaryBackup();
    const QString north = target + "PDATA32_Zwei_ Nord.TGB";  // ':' is not kept in a file name
    const QString other = target + "PDATA32_Alt.TGB";
    QFile::copy(south, north);
    QFile::copy(south, other);
    struct Case {
        QString file;
        int plant;
        const char* plantName;
        const char* from;  // the plant named by the warning; nullptr: no warning
    };
    // The north file must be reported as "Zwei: Nord", spelled as in @_ANL2/ID.TXT, and the file
    // with no matching ID.TXT as "Alt", taken from its file name.
    const Case cases[] = {
        {south, 2, "Zwei: Nord", "Kläranlage Süd"}, {north, 2, "Zwei: Nord", nullptr},
        {south, 1, "Kläranlage Süd", nullptr},      {north, 1, "Kläranlage Süd", "Zwei: Nord"},
        {other, 1, "Kläranlage Süd", "Alt"},
    };
    for (const Case& c : cases) {
        for (const bool refuse : {false, true}) {
            SCOPED_TRACE(c.file.toStdString() + " -> " + std::to_string(c.plant) + (refuse ? " refusing" : ""));
            const QString diary = env.config.plantDir(c.plant) + "/DATA32.TGB";
            const QByteArray before = test::readFile(diary);
            env.ui.messages.clear();
            RestoreRequest request = restoreOf(c.file, dateOf(2025, 1, 1), dateOf(2025, 1, 5));
            request.plant = c.plant;
            request.plantName = QString::fromUtf8(c.plantName);
            // With refuseOtherPlant set, a warning also ends the restore as Declined and sets
            // otherPlant, leaving the diary as it was.
            request.refuseOtherPlant = refuse;
            const BackupResult r = RestorePlant(env.ctx, env.plants, request);
            const QString warning = QStringLiteral("Achtung : Sicherung enthält Daten von : ") +
                                    QString::fromUtf8(c.from ? c.from : "") + " !";
            EXPECT_EQ(env.ui.messages.contains(warning), c.from != nullptr);
            EXPECT_EQ(r.otherPlant, c.from != nullptr && refuse);
            if (c.from != nullptr && refuse) {
                EXPECT_EQ(r.outcome, BackupOutcome::Declined);
                EXPECT_EQ(test::readFile(diary), before);
            } else {
                EXPECT_TRUE(r.ok()) << env.ui.messages.join(" | ").toStdString();
                EXPECT_EQ(test::readRecords(diary)[2][3], 333.0);
            }
            // Puts the diary back, so each case and each refuse setting starts from the same data.
            test::writeFile(diary, before);
        }
    }
}

TEST_F(RestoreTest, QuestionAndMissingDate) {
    const QString file = januaryBackup();
    RestoreRequest request = restoreOf(file, dateOf(2025, 1, 1), dateOf(2025, 1, 5));
    // Without confirmation the restore asks first; answering no ends it with no message and no
    // change.
    request.confirmed = false;
    env.ui.yesNoAnswers = {false};
    const QByteArray before = test::readFile(plantDir + "DATA32.TGB");
    EXPECT_EQ(RestorePlant(env.ctx, env.plants, request).outcome, BackupOutcome::Declined);
    EXPECT_TRUE(env.ui.messages.isEmpty());
    EXPECT_EQ(env.ui.questions, QStringList({"Daten jetzt vom Sicherungslaufwerk zurücksichern ?"}));
    EXPECT_EQ(test::readFile(plantDir + "DATA32.TGB"), before);

    env.ui.messages.clear();
    // A period missing from the backup fails before anything is written to the diary.
    EXPECT_EQ(RestorePlant(env.ctx, env.plants, restoreOf(file, dateOf(2025, 3, 1), dateOf(2025, 3, 5))).outcome,
              BackupOutcome::Failed);
    EXPECT_EQ(env.ui.messages.last(), "Datum auf dem Sicherungslaufwerk nicht gefunden !");
    EXPECT_EQ(test::readFile(plantDir + "DATA32.TGB"), before);

    env.ui.messages.clear();
    // A missing backup file fails with its own message.
    EXPECT_EQ(RestorePlant(env.ctx, env.plants, restoreOf(target + "fehlt.TGB", dateOf(2025, 1, 1), dateOf(2025, 1, 2)))
                  .outcome,
              BackupOutcome::Failed);
    EXPECT_EQ(env.ui.messages.last(), "Keine Sicherungsdatei auf dem Sicherungslaufwerk gefunden !");
}

TEST_F(RestoreTest, ContentOfABackupFile) {
    const QString file = januaryBackup();
    // Inspection gives the first and last day stored in a backup file.
    const BackupFileContent content = InspectBackupFile(env.ctx, file);
    ASSERT_TRUE(content.ok);
    EXPECT_EQ(formatDate(content.first), "01.01.2025");
    EXPECT_EQ(formatDate(content.last), "31.01.2025");
    // A file of 3000 zero bytes gives the read error; a missing file gives the open error.
    test::writeFile(target + "kaputt.TGB", QByteArray(3000, '\0'));
    EXPECT_FALSE(InspectBackupFile(env.ctx, target + "kaputt.TGB").ok);
    EXPECT_FALSE(InspectBackupFile(env.ctx, target + "fehlt.TGB").ok);
    EXPECT_EQ(env.ui.messages, QStringList({"Fehler beim Lesen der Sicherungsdatei !",
                                            "Kann Sicherungsdatei nicht öffnen! Sicherungsdatei wählen."}));
}

// The path after the date and " : " is returned whole, even when it holds a colon; a line without
// that prefix, or an empty one, gives an empty path.
TEST(BackupLogLine, PathAfterTheDate) {
    struct Case {
        const char* line;
        const char* path;
    };
    const Case cases[] = {
        {"15.06.2025 : /media/stick/", "/media/stick/"},
        {"15.06.2025 : /srv/a: b/", "/srv/a: b/"},
        {"kurz: /x", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(pathFromBackupLogLine(c.line), c.path) << c.line;
}

}  // namespace
}  // namespace karstell
