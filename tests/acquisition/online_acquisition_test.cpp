/*
 * Drives OnlineAcquisition through its timer entry point against a plant fixture with a March 2024
 * diary on disk. Each test writes .TGO value files into the plant's online directory, calls tick()
 * one or more times, and then checks the stored diary records, the files left behind, the server
 * log and the notices. The fixture class routes the station callbacks into the notices and
 * broadcasts lists and attaches a fake warning view, so every test can count what the acquisition
 * announced. tick() returns false in the timer-conflict case below and true in every other test.
 * env.ctx.run.onlineAcquisition shows whether later polls will still take files.
 */
#include "acquisition/online_acquisition.h"

#include "acquisition/acquisition_fixture.h"
#include "base/tdatetime.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::writeFile;

// Records how often the acquisition asked to show the no-data warning and whether the window is
// open, so the warning test can check both the show count and the closing after a file is read.
class FakeWarningView : public OnlineWarningView {
public:
    void showWarning() override {
        ++shown;
        visible = true;
    }
    void closeWarning() override { visible = false; }
    bool warningVisible() const override { return visible; }
    int shown = 0;
    bool visible = false;
};

// One notice as the acquisition sent it to the stations: the text, the plant number (1 for @_ANL1,
// 2 for the second plant in the startup test) and the diary day.
struct Notice {
    QString text;
    int plant;
    TDateTime day;
};

class OnlineAcquisitionTest : public ::testing::Test, protected test::AcquisitionPlant {
protected:
    // The AcquisitionPlant base is built before the acquisition member, so env.ctx and env.params
    // already exist when they are handed over here. The callbacks are hooked before any tick, so
    // no notice is lost.
    OnlineAcquisitionTest() : acquisition(env.ctx, env.params) {
        env.stations.onNotice = [this](const QString& text, int plant, TDateTime day) {
            notices.push_back({text, plant, day});
        };
        env.stations.onBroadcast = [this](const QString& text, int kind) {
            // Kind and text are joined as "kind:text", so a whole series of broadcasts compares as
            // one QStringList.
            broadcasts << QString::number(kind) + ":" + text;
        };
        acquisition.setWarningView(&view);
    }

    bool tick() { return acquisition.TimerOnlineTimer(); }
    // Day d of March 2024 as a TDateTime. It stays 0 if the date cannot be encoded, so a
    // comparison then fails instead of matching some other day.
    static TDateTime march(int d) {
        TDateTime t = 0;
        tryEncodeDate(2024, 3, d, t);
        return t;
    }

    OnlineAcquisition acquisition;
    FakeWarningView view;
    std::vector<Notice> notices;
    QStringList broadcasts;
};

TEST_F(OnlineAcquisitionTest, ValueFileIsStoredWithFormulasWrittenAndAnnounced) {
    // The lines read 12, 7,5, 13 and an empty one. They are taken as index/value pairs, and the
    // empty value of index 13 is stored as -999.0 instead of refusing the file.
    writeFile(online("20240315.TGO"), "12\r\n7,5\r\n13\r\n\r\n");
    EXPECT_TRUE(tick());

    // before holds what the fixture wrote for 15 March, for comparing the indexes that neither the
    // file nor the formulas touch.
    const DiaryRecord before = test::makeRecord(2024, 3, 15);
    const DiaryRecord stored = day(15);
    EXPECT_DOUBLE_EQ(stored[12], 7.5);
    EXPECT_DOUBLE_EQ(stored[13], -999.0);
    // D00012: today's 7.5 minus yesterday's value of 12; W00012*2.
    EXPECT_NEAR(stored[20], 7.5 - day(14)[12], 1e-5);
    EXPECT_NEAR(stored[21], 15.0, 1e-9);
    EXPECT_DOUBLE_EQ(stored[30], before[30]);  // no formula: untouched
    EXPECT_DOUBLE_EQ(stored[14], before[14]);
    // Only the file's own day changes; the following day keeps its fixture value.
    EXPECT_DOUBLE_EQ(day(16)[12], test::makeRecord(2024, 3, 16)[12]);

    // After a successful pass, both the value file and ONLINE.$$$ (the name a file carries while
    // it is worked on) are gone.
    EXPECT_FALSE(QFileInfo::exists(online("20240315.TGO")));
    EXPECT_FALSE(QFileInfo::exists(online("ONLINE.$$$")));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "Online");
    EXPECT_EQ(notices[0].plant, 1);
    EXPECT_EQ(notices[0].day, march(15));
    // The run switch stays on after a normal pass.
    EXPECT_TRUE(env.ctx.run.onlineAcquisition);
}

TEST_F(OnlineAcquisitionTest, ReadingStopsAtBadLinesAndKeepsWhatWasRead) {
    const struct {
        const char* content;
        double value12;
        double value13;
        const char* logged;  // nullptr: no error line
    } cases[] = {
        {"12\r\n7.5\r\n13\r\n4,25\r\n", 7.5, 4.25, nullptr},
        {"12\r\n7,5\r\n\r\n", 7.5, 0, "*********** Fehlerhafte Online-Datei !"},
        {"12\r\n7,5\r\n13", 7.5, 0, "*********** Fehlerhafte Online-Datei !"},
        {"12\r\n7,5\r\n13\r\n1.234,5\r\n", 7.5, 0, "*********** Fehlerhafter Online-Wert !"},
        {"12\r\nabc\r\n13\r\n2\r\n", 0, 0, "*********** Fehlerhafter Online-Wert !"},
        {"x\r\n5\r\n99\r\n6\r\n250\r\n1\r\n13\r\n2\r\n", 0, 2.0, nullptr},  // not in the online list
    };
    // Each case goes to its own day, 2 to 7 March, because d is incremented before use. 0 in
    // value12 or value13 means the index must keep the fixture's value, so no case can expect a
    // stored 0.
    int d = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        ++d;
        const DiaryRecord original = test::makeRecord(2024, 3, d);
        // The count is taken before the tick, so the check below sees exactly one new error line
        // per bad file even though earlier cases log the same text.
        const int errorsBefore = c.logged ? logCount(c.logged) : 0;
        // d padded to two digits gives names such as 20240302.TGO.
        writeFile(online(QStringLiteral("202403%1.TGO").arg(d, 2, 10, QLatin1Char('0'))), c.content);
        EXPECT_TRUE(tick());
        const DiaryRecord stored = day(d);
        EXPECT_DOUBLE_EQ(stored[12], c.value12 != 0 ? c.value12 : original[12]);
        EXPECT_DOUBLE_EQ(stored[13], c.value13 != 0 ? c.value13 : original[13]);
        // Indexes 250 and 99 appear in the last case's file but are outside the online list. They
        // are skipped without a log line, and reading goes on to index 13.
        EXPECT_DOUBLE_EQ(stored[250], original[250]);
        EXPECT_DOUBLE_EQ(stored[99], original[99]);
        if (c.logged) {
            EXPECT_EQ(logCount(c.logged), errorsBefore + 1);
        }
        // Even a file that stops at a bad line leaves no temporary file behind.
        EXPECT_FALSE(QFileInfo::exists(online("ONLINE.$$$")));
    }
    // Every file, including those that stop early, is announced with one notice.
    EXPECT_EQ(notices.size(), std::size(cases));
    // Nothing else is logged at debug level 0 for indexes outside the list.
    EXPECT_EQ(logCount("zugewiesen"), 0);
}

TEST_F(OnlineAcquisitionTest, FilesWithoutAValidDiaryDayAreDeleted) {
    // The names cover a year the date check refuses, day 0, 29 February (a real date the March
    // diary does not hold), month 13, letters, and a name too short for a date.
    const char* names[] = {"19981231.TGO", "20240300.TGO", "20240229.TGO", "20241301.TGO", "ABCDEFGH.TGO", "2024.TGO"};
    for (const char* name : names) writeFile(online(name), "12\r\n1\r\n");
    writeFile(online("20240310.TGO"), "12\r\n1\r\n");
    EXPECT_TRUE(tick());
    for (const char* name : names) {
        EXPECT_FALSE(QFileInfo::exists(online(name))) << name;
        // Each refused name gets exactly one log line. It is matched by its leading part only,
        // because the rest of the message is counted once for all names below.
        EXPECT_EQ(logCount(QStringLiteral("***** Datei ") + online(name) + " hat ein "), 1) << name;
    }
    EXPECT_EQ(logCount("unzulässiges Datum und wird gelöscht !"), static_cast<int>(std::size(names)));
    EXPECT_DOUBLE_EQ(day(10)[12], 1.0);  // the good file of the same tick went in
    EXPECT_TRUE(env.ctx.run.onlineAcquisition);
}

TEST_F(OnlineAcquisitionTest, TomorrowsFileWaitsForTheDayChange) {
    // The diary ends on 31.03.2024 (today); the bridge is already a day ahead.
    TDateTime lastDay = 0;
    tryEncodeDate(2024, 3, 31, lastDay);
    // 0.999 of a day is 23:58:33.6, in the last minutes of the diary's final day.
    env.clock.set(lastDay + 0.999);
    writeFile(online("20240401.TGO"), "12\r\n1\r\n");
    EXPECT_TRUE(tick());
    // 1 April is the day after both the diary's end and today, so its file is kept for a tick
    // after the day change instead of being deleted.
    EXPECT_TRUE(QFileInfo::exists(online("20240401.TGO")));
    EXPECT_EQ(logCount("Online-Datei " + online("20240401.TGO") + " wird später übernommen."), 1);
    EXPECT_EQ(logCount("Der Tag ist noch nicht in der Tagebuchdatei " + diaryPath() + " enthalten."), 1);
    // The postponement is not reported as an unreadable diary.
    EXPECT_EQ(logCount("läßt sich nicht lesen"), 0);
    // A day that cannot come yet is thrown away as before.
    ASSERT_TRUE(QFile::remove(online("20240401.TGO")));
    // 5 April lies several days past the diary's end, so its file gets the invalid-date deletion.
    writeFile(online("20240405.TGO"), "12\r\n1\r\n");
    EXPECT_TRUE(tick());
    EXPECT_FALSE(QFileInfo::exists(online("20240405.TGO")));
    EXPECT_EQ(logCount("***** Datei " + online("20240405.TGO") + " hat ein "), 1);
}

// A day the diary cannot locate because its dates are broken blocks nothing: its file is
// kept aside for the operator and the newer files of the same tick go in.
TEST_F(OnlineAcquisitionTest, FileOfABrokenDayIsKeptAsideAndTheNextFilesGoIn) {
    std::vector<DiaryRecord> records = test::readRecords(diaryPath());
    records[9].setDate(9, 3, 2024);  // 10.03. carries the 9th's date
    test::writeRecords(diaryPath(), records);
    writeFile(online("20240310.TGO"), "12\r\n10\r\n");
    writeFile(online("20240312.TGO"), "12\r\n12\r\n");
    EXPECT_TRUE(tick());
    EXPECT_FALSE(QFileInfo::exists(online("20240310.TGO")));
    // The kept-aside name ends in .nicht_uebernommen, which is not a .TGO name, so later ticks
    // leave it alone.
    EXPECT_EQ(test::readFile(online("20240310.TGO.nicht_uebernommen")), "12\r\n10\r\n");
    EXPECT_EQ(logCount("Online-Datei " + online("20240310.TGO") + " wird nicht übernommen : Die Datumsfolge"), 1);
    // The 12 March file of the same tick is still stored, so one broken day does not halt the
    // loop.
    EXPECT_DOUBLE_EQ(day(12)[12], 12.0);
    EXPECT_FALSE(QFileInfo::exists(online("20240312.TGO")));
    EXPECT_EQ(logCount("läßt sich nicht lesen"), 0);
    EXPECT_TRUE(env.ctx.run.onlineAcquisition);

    // A second file of that day does not overwrite the first one kept aside.
    writeFile(online("20240310.TGO"), "12\r\n11\r\n");
    EXPECT_TRUE(tick());
    EXPECT_EQ(test::readFile(online("20240310.TGO.nicht_uebernommen")), "12\r\n10\r\n");
    // A name that is already taken gets .1 appended rather than being overwritten.
    EXPECT_EQ(test::readFile(online("20240310.TGO.nicht_uebernommen.1")), "12\r\n11\r\n");
}

TEST_F(OnlineAcquisitionTest, AllFilesOfADirectoryGoInWithinOneTick) {
    for (int d : {3, 4, 5})
        writeFile(online(QStringLiteral("2024030%1.TGO").arg(d)), "12\r\n" + QByteArray::number(d * 10) + "\r\n");
    // NOTES.TXT is not a .TGO name, so it stays where it is.
    writeFile(online("NOTES.TXT"), "12\r\n1\r\n");
    EXPECT_TRUE(tick());
    for (int d : {3, 4, 5}) EXPECT_DOUBLE_EQ(day(d)[12], d * 10.0);
    // Processed in calendar order, each with its own notice.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].day, march(3));
    EXPECT_EQ(notices[2].day, march(5));
    EXPECT_TRUE(QFileInfo::exists(online("NOTES.TXT")));
}

TEST_F(OnlineAcquisitionTest, LeftoverTemporaryFileStopsAcquisitionUntilTheButtonRestartsItAndIsKeptAside) {
    // A temporary file found at the start of a poll makes the tick switch acquisition off without
    // touching 20240315.TGO.
    writeFile(online("ONLINE.$$$"), "12\r\n99\r\n");
    writeFile(online("20240315.TGO"), "12\r\n7,5\r\n");
    EXPECT_TRUE(tick());  // the timer runs on, the switch is off
    EXPECT_FALSE(env.ctx.run.onlineAcquisition);
    EXPECT_EQ(logCount("Temporäre Online-Datei " + online("ONLINE.$$$") + " ist noch vorhanden !"), 1);
    EXPECT_TRUE(QFileInfo::exists(online("20240315.TGO")));

    // While off, ticks leave the files alone.
    EXPECT_TRUE(tick());
    EXPECT_TRUE(QFileInfo::exists(online("20240315.TGO")));
    // The button for a manual restart shows while acquisition is off.
    EXPECT_TRUE(acquisition.buttonVisible());

    TDateTime restart = 0;
    tryEncodeDate(2024, 3, 21, restart);
    // 6 h 5 min 4 s is 21904 s, i.e. 21904/86400 of the day. This clock value becomes the suffix
    // _20240321_060504 of the kept-aside name.
    env.clock.set(restart + (6 * 3600 + 5 * 60 + 4) / 86400.0);
    // The click renames the leftover and switches acquisition back on; the next tick then takes
    // the waiting file.
    EXPECT_TRUE(acquisition.btOnlineClick());
    EXPECT_TRUE(env.ctx.run.onlineAcquisition);
    // The leftover's values are kept for the operator, under a name the acquisition ignores.
    EXPECT_FALSE(QFileInfo::exists(online("ONLINE.$$$")));
    const QString aside = online("ONLINE.$$$.20240321_060504");
    EXPECT_EQ(test::readFile(aside), QByteArray("12\r\n99\r\n"));
    EXPECT_EQ(logCount("Temporäre Online-Datei " + online("ONLINE.$$$") + " wurde in " + aside + " umbenannt"), 1);
    EXPECT_EQ(logCount("Online-Datenerfassung manuell neu gestartet !"), 1);
    EXPECT_TRUE(tick());
    EXPECT_DOUBLE_EQ(day(15)[12], 7.5);
    EXPECT_FALSE(QFileInfo::exists(online("20240315.TGO")));
}

TEST_F(OnlineAcquisitionTest, DiaryThatCannotBeReadKeepsTheFileForALaterTick) {
    // Renaming the diary away makes it unreadable for this tick without changing its content.
    ASSERT_TRUE(QFile::rename(diaryPath(), plantDir + "/DATA32.BAK"));
    writeFile(online("20240315.TGO"), "12\r\n7,5\r\n");
    EXPECT_TRUE(tick());
    EXPECT_TRUE(QFileInfo::exists(online("20240315.TGO")));
    EXPECT_EQ(logCount("Online-Datei " + online("20240315.TGO") + " wird später übernommen."), 1);
    // An unreadable diary must not be taken for a bad date, which would delete the file.
    EXPECT_EQ(logCount("unzulässiges Datum"), 0);
    EXPECT_TRUE(env.ctx.run.onlineAcquisition);

    // Once the diary is back under its name, the next tick stores the waiting file.
    ASSERT_TRUE(QFile::rename(plantDir + "/DATA32.BAK", diaryPath()));
    EXPECT_TRUE(tick());
    EXPECT_DOUBLE_EQ(day(15)[12], 7.5);
    EXPECT_FALSE(QFileInfo::exists(online("20240315.TGO")));
}

TEST_F(OnlineAcquisitionTest, DiaryThatCannotBeWrittenGetsTheFileBack) {
    // The diary disappears between reading the day and writing it (the trace line of the
    // renamed file marks that moment).
    env.config.debugLevel = 2;
    QObject::connect(&env.log, &ServerLog::lineAdded, [this](const QString& line) {
        // The rename runs synchronously inside the log call, so it happens between reading the day
        // and writing it.
        if (line.endsWith("******* @_ANL1 *******")) QFile::rename(diaryPath(), plantDir + "/DATA32.BAK");
    });
    writeFile(online("20240315.TGO"), "12\r\n7,5\r\n");
    EXPECT_TRUE(tick());
    EXPECT_EQ(logCount("*********** Kann Online-Daten nicht schreiben !"), 1);
    // The file returns from the temporary name to its own name, so a later tick retries it.
    EXPECT_TRUE(QFileInfo::exists(online("20240315.TGO")));
    EXPECT_FALSE(QFileInfo::exists(online("ONLINE.$$$")));
    EXPECT_TRUE(env.ctx.run.onlineAcquisition);
}

// The bridge drops a new file of the same day while the old one could not be written: both
// sets of values stay, none under a name the next tick would take for a leftover.
TEST_F(OnlineAcquisitionTest, PutBackNeverOverwritesANewFileOfTheSameDay) {
    env.config.debugLevel = 2;
    QObject::connect(&env.log, &ServerLog::lineAdded, [this](const QString& line) {
        if (!line.endsWith("******* @_ANL1 *******")) return;
        QFile::rename(diaryPath(), plantDir + "/DATA32.BAK");
        // A new file of the same day appears exactly while the old one is in work under the
        // temporary name.
        writeFile(online("20240315.TGO"), "12\r\n9\r\n");
    });
    writeFile(online("20240315.TGO"), "12\r\n7,5\r\n");
    // The return value is not checked here; only the files and the log matter.
    tick();
    EXPECT_EQ(test::readFile(online("20240315.TGO")), "12\r\n9\r\n");
    // The values that were not written go to the first free suffix, .1, because the plain name is
    // taken by the new file.
    EXPECT_EQ(test::readFile(online("20240315.TGO.1")), "12\r\n7,5\r\n");
    EXPECT_FALSE(QFileInfo::exists(online("ONLINE.$$$")));
    EXPECT_EQ(logCount("die nicht geschriebenen Werte bleiben in " + online("20240315.TGO.1") + " erhalten."), 1);
    EXPECT_TRUE(env.ctx.run.onlineAcquisition);
}

TEST_F(OnlineAcquisitionTest, BusyServerOrDataManagementSkipsThePoll) {
    writeFile(online("20240315.TGO"), "12\r\n7,5\r\n");
    // Each flag on its own must skip the whole poll: no file is taken and the restart button stays
    // hidden.
    for (bool* flag : {&env.ctx.flags.serverBusy, &env.ctx.flags.dataManagement}) {
        *flag = true;
        EXPECT_TRUE(tick());
        EXPECT_FALSE(acquisition.buttonVisible());
        *flag = false;
    }
    // The second skip repeats the line: a repeat now and then is written, not counted.
    EXPECT_EQ(logCount("Daten-Verwaltung/Aktualisierung. Kurzzeitig keine Online-Datenübernahme."), 2);
    EXPECT_TRUE(QFileInfo::exists(online("20240315.TGO")));
    EXPECT_TRUE(tick());
    // The resumed poll logs no repetition summary for the two skips.
    EXPECT_EQ(logCount("mal wiederholt)"), 0);
    EXPECT_TRUE(acquisition.buttonVisible());
    // With both flags cleared, the same tick takes the waiting file.
    EXPECT_FALSE(QFileInfo::exists(online("20240315.TGO")));
}

TEST_F(OnlineAcquisitionTest, ServerBusyInsideTheFileLoopIsATimerConflict) {
    // The new-data notice goes out first; a client command that started meanwhile makes
    // the loop find the server busy.
    env.stations.onBroadcast = [this](const QString& text, int kind) {
        broadcasts << QString::number(kind) + ":" + text;
        // Setting the flag from inside the broadcast makes the server busy after the new-data
        // notice goes out but before the first file is handled.
        env.ctx.flags.serverBusy = true;
    };
    acquisition.setNewProcessDataNotice();
    writeFile(online("20240315.TGO"), "12\r\n7,5\r\n");
    // false from the timer handler signals the conflict. Acquisition is switched off, and the
    // operator text lands in env.ui.notices while env.ui.messages stays empty.
    EXPECT_FALSE(tick());
    EXPECT_EQ(broadcasts, QStringList{"0:Neue OPTRIX-Daten wurden abgerufen."});
    EXPECT_FALSE(env.ctx.run.onlineAcquisition);
    EXPECT_EQ(env.ui.notices,
              QStringList{"************** Timerkonflikt ! Vandrell Systems benachrichtigen. **************"});
    EXPECT_TRUE(env.ui.messages.isEmpty());
    // The file is left in place for a later poll.
    EXPECT_TRUE(QFileInfo::exists(online("20240315.TGO")));
}

TEST_F(OnlineAcquisitionTest, NewProcessDataNoticeGoesOutOnceWithTheNextFile) {
    // This only arms the broadcast; nothing is sent until a tick actually finds files.
    acquisition.setNewProcessDataNotice();
    EXPECT_TRUE(tick());
    EXPECT_TRUE(broadcasts.isEmpty());  // no file yet
    writeFile(online("20240315.TGO"), "12\r\n1\r\n");
    writeFile(online("20240316.TGO"), "12\r\n2\r\n");
    // Two files in this tick still produce a single broadcast.
    EXPECT_TRUE(tick());
    writeFile(online("20240317.TGO"), "12\r\n3\r\n");
    EXPECT_TRUE(tick());
    // The third file, in a later tick, sends nothing more because the notice was used up.
    EXPECT_EQ(broadcasts, QStringList{"0:Neue OPTRIX-Daten wurden abgerufen."});
}

TEST_F(OnlineAcquisitionTest, WarningAfterElevenPollsWithoutData) {
    // After the eleventh empty poll, the countdown goes back to kWarningCountdown whether or not
    // the warning is enabled. That is why the second round again needs eleven polls.
    for (bool warningOn : {true, false}) {
        SCOPED_TRACE(warningOn);
        env.config.onlineWarning = warningOn;
        // The show count is reset per round; the log count is compared against its value at the
        // start of the round.
        view.shown = 0;
        const int logged = logCount("Tagebuch empfängt keine Online-Daten !");
        for (int i = 1; i <= 10; ++i) tick();
        EXPECT_EQ(view.shown, 0);
        tick();
        EXPECT_EQ(view.shown, warningOn ? 1 : 0);
        EXPECT_EQ(logCount("Tagebuch empfängt keine Online-Daten !"), logged + (warningOn ? 1 : 0));
        EXPECT_EQ(acquisition.warningCountdown(), OnlineAcquisition::kWarningCountdown);
    }

    // A file read closes the window and starts the countdown again.
    env.config.onlineWarning = true;
    // Marks the window as open so the file read below can be seen closing it.
    view.visible = true;
    // Five empty polls leave the countdown partway down before the file arrives.
    for (int i = 1; i <= 5; ++i) tick();
    writeFile(online("20240315.TGO"), "12\r\n1\r\n");
    tick();
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(acquisition.warningCountdown(), OnlineAcquisition::kWarningCountdown);
}

TEST_F(OnlineAcquisitionTest, LockedDayIsNotOverwritten) {
    std::vector<DiaryRecord> records = test::readRecords(diaryPath());
    // Setting index 250 of day 15 (records[14]) to 999999.0 makes the acquisition treat that
    // record as locked, as the log line below shows.
    records[14][250] = 999999.0;
    test::writeRecords(diaryPath(), records);
    writeFile(online("20240315.TGO"), "12\r\n7,5\r\n");
    EXPECT_TRUE(tick());
    EXPECT_DOUBLE_EQ(day(15)[12], records[14][12]);
    EXPECT_EQ(logCount(" : Datensatz gesperrt !  15.3.2024"), 1);
    // A locked day still consumes its file: the values are dropped, not kept for later.
    EXPECT_FALSE(QFileInfo::exists(online("20240315.TGO")));
}

TEST_F(OnlineAcquisitionTest, StartupPollKeepsALeftoverAsideAndPollsEachDirectory) {
    // Sets up a second plant, @_ANL2, with its own online directory, March diary and definitions,
    // and registers it as the second online directory before Init_Names.
    QDir().mkpath(env.dir() + "@_ANL2/ONLINE");
    test::writeDiary(env.dir() + "@_ANL2/DATA32.TGB", 2024, 3, 1, 31);
    test::writeAcquisitionDefinitions(env.dir() + "@_ANL2");
    env.config.onlineCount = 2;
    env.config.onlineDirs << env.dir() + "@_ANL2/ONLINE";
    Init_Names(env.ctx, env.params, "@_ANL2");
    writeFile(online("ONLINE.$$$"), "12\r\n99\r\n");
    writeFile(env.dir() + "@_ANL2/ONLINE/20240320.TGO", "13\r\n42\r\n");

    // A leftover of the same second is already kept aside: neither is overwritten.
    TDateTime restartDay = 0;
    tryEncodeDate(2024, 3, 21, restartDay);
    env.clock.set(restartDay);
    writeFile(online("ONLINE.$$$.20240321_000000"), "older");
    // startupPoll takes the plant number. Plant 1 has only the leftover, which is moved aside.
    // Plant 2 has a value file, which is stored in plant 2's diary.
    acquisition.startupPoll(1);
    acquisition.startupPoll(2);
    EXPECT_FALSE(QFileInfo::exists(online("ONLINE.$$$")));
    EXPECT_EQ(test::readFile(online("ONLINE.$$$.20240321_000000")), QByteArray("older"));
    // The clock at midnight gives the suffix _20240321_000000. That name is already taken, so .1
    // is appended.
    EXPECT_EQ(test::readFile(online("ONLINE.$$$.20240321_000000.1")), QByteArray("12\r\n99\r\n"));
    EXPECT_EQ(logCount("wurde in " + online("ONLINE.$$$.20240321_000000.1") + " umbenannt"), 1);
    // Index 19 is 20 March in plant 2's diary. Plant 1's day 20 keeps its fixture value.
    EXPECT_DOUBLE_EQ(test::readRecords(env.dir() + "@_ANL2/DATA32.TGB").at(19)[13], 42.0);
    EXPECT_DOUBLE_EQ(day(20)[13], test::makeRecord(2024, 3, 20)[13]);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].plant, 2);
}

}  // namespace
}  // namespace karstell
