// karstell-admin against the real server: the local channel, the commands and their exit
// codes, seen from a workstation where they reach one. Plant 1 has a diary from 01.01.2024
// (70 days written; the server extends it to today at start).
#include "base/server_config.h"
#include "base/tdatetime.h"
#include "diary/parameter_entry.h"
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"
#include "users/user_tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace karstell {
namespace {

using client::Connection;
using client::Frame;
using test::ask;

class AdminE2E : public test::SharedServerTest<AdminE2E> {
protected:
    static void SetUpTestSuite() {
        const QString plant = test::makePlantDir(makeDataDir(), 1);
        // Seventy days of diary from 01.01.2024 reach 10.03.2024, so every date the tests write or
        // lock lies in written data; later March days come from the server extending the diary.
        test::writeDiary(plant + "/DATA32.TGB", 2024, 1, 1, 70);
        // Parameter 21 has the formula "W00012*2": once formulas run, a day with 7.5 at index 12
        // gets 15.0 at index 21, as the recalculation and date-import tests expect.
        test::writeFile(plant + "/XNAM32.TGB",
                        encodeParameterFile(
                            {test::makeParameter(12, "Zulauf"), test::makeParameter(21, "Doppelt", {}, "W00012*2")}));
        test::writeTemplates(dir_->path());
        // The secrets file holds the lock password and the maintenance code, and the chmod below
        // leaves it to its owner alone.
        test::writeFile(dir_->path() + "/" + kSecretsFileName,
                        "[Benutzer]\r\nSperrkennwort=sperr-test\r\nWartungscode=wartung-test\r\n");
        ::chmod(QFile::encodeName(dir_->path() + "/" + kSecretsFileName).constData(), 0600);
        // The lock test succeeds with this file and the unlock test with the next one, so a code
        // is accepted with a trailing newline either way.
        test::writeFile(dir_->path() + "/lock.code", "sperr-test\n");
        test::writeFile(dir_->path() + "/unlock.code", "wartung-test\r\n");
        // One server serves every test of the suite, so later tests see the plants, locks and
        // values that earlier tests left behind.
        startServer();
    }
    void SetUp() override {
        ASSERT_TRUE(server_);
        // Waiting for the previous test's connections to close lets the status test expect exactly
        // one workstation.
        ASSERT_TRUE(waitForClosedConnections(5000));
    }

    // The arguments come by value so "--json" can be prepended. If the output is not valid JSON,
    // the object is empty and every lookup in the test fails instead of crashing.
    static QJsonObject adminJson(QStringList args) {
        args.prepend("--json");
        const test::ToolRun run = admin(args);
        return QJsonDocument::fromJson(run.out.toUtf8()).object();
    }
    // Reads the day and writes it back with one value changed: the "DW" status.
    static std::string rewriteDay(Connection& c, const std::string& date, double value) {
        // Returning "no record" when the day cannot be read makes an ASSERT_EQ against "OK" fail
        // with a readable value.
        auto record = test::readDay(c, "@_ANL1", date);
        if (!record) return "no record";
        (*record)[12] = value;
        // The written record goes under the same plant and date that were read, and only the
        // header status of the reply is passed on.
        return ask(c, {"@_ANL1", date, "DW", {}, client::encodeDayRecord(*record), {}, {}}).header.status;
    }
};

TEST_F(AdminE2E, StatusListsAConnectedWorkstationWithItsPlantAndDay) {
    Connection station = connect();
    // This read sets the plant and day that status reports for the station below.
    ask(station, {"@_ANL1", "05.03.2024", "DR", {}, {}, {}, {}});
    const QJsonObject status = adminJson({"status"});
    EXPECT_TRUE(status.value("ok").toBool());
    EXPECT_EQ(QDir(status.value("dataDirectory").toString()), QDir(dir_->path()));
    EXPECT_TRUE(status.value("listening").toBool());
    EXPECT_EQ(status.value("port").toInt(), server_->port());
    const QJsonArray stations = status.value("workstations").toArray();
    ASSERT_EQ(stations.size(), 1);
    EXPECT_EQ(stations.at(0).toObject().value("address").toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(stations.at(0).toObject().value("plant").toString(), QStringLiteral("@_ANL1"));
    EXPECT_EQ(stations.at(0).toObject().value("day").toString(), QStringLiteral("05.03.2024"));

    // Without "--json", status prints one line per workstation: address, plant and day.
    const test::ToolRun text = admin({"status"});
    EXPECT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains("127.0.0.1  Anlage @_ANL1  Tag 05.03.2024")) << text.out.toStdString();
}

TEST_F(AdminE2E, BroadcastReachesTheWorkstation) {
    Connection station = connect();
    // ask consumes its own reply, so the next frame read on this connection is the broadcast push.
    ask(station, {"@_ANL1", "05.03.2024", "DI", {}, {}, {}, {}});
    const test::ToolRun run = admin({"broadcast", "Wartung um 12 Uhr"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::string error;
    const auto pushed = station.readFrame(5000, &error);
    ASSERT_TRUE(pushed.has_value()) << error;
    EXPECT_TRUE(client::isPushed(*pushed));
    EXPECT_EQ(pushed->data, "Wartung um 12 Uhr");

    // A 908-character message is refused with exit code 1 and nothing is sent.
    const test::ToolRun tooLong = admin({"broadcast", QString(908, 'x')});
    EXPECT_EQ(tooLong.exitCode, 1);
    EXPECT_TRUE(tooLong.err.contains("Die Nachricht ist zu lang"));
}

TEST_F(AdminE2E, ACreatedPlantIsServedAtOnce) {
    // Plant 1 already exists, so the new plant gets number 2 and the directory @_ANL2.
    const test::ToolRun run = admin({"plants", "create", "Pumpwerk Nord"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Anlage 2 angelegt."));
    Connection station = connect();
    const Frame info = ask(station, {"@_ANL2", "05.03.2024", "DI", {}, {}, {}, {}});
    EXPECT_EQ(info.header.status, "OK");
    // The list holds plant 1 first, so index 1 is the plant just created.
    const QJsonObject list = adminJson({"plants", "list"});
    EXPECT_EQ(list.value("plants").toArray().at(1).toObject().value("name").toString(),
              QStringLiteral("Pumpwerk Nord"));

    // The pumping-station question changes data: without --yes nothing is created.
    const test::ToolRun unconfirmed = admin({"plants", "create", "Hebewerk", "--pump-station"});
    // Exit code 1 marks a question left unanswered; the check on @_ANL3 confirms nothing was
    // written.
    EXPECT_EQ(unconfirmed.exitCode, 1);
    EXPECT_TRUE(unconfirmed.err.contains("Neue Anlage wirklich als Pumpstation anlegen ?"));
    EXPECT_FALSE(QDir(dir_->path() + "/@_ANL3").exists());
}

TEST_F(AdminE2E, LockedDaysRefuseWritesUntilUnlocked) {
    Connection station = connect();
    // The first write proves the day is writable before any lock.
    ASSERT_EQ(rewriteDay(station, "10.01.2024", 1.0), "OK");

    const test::ToolRun unconfirmed =
        admin({"lock", "1", "--from", "10.01.2024", "--to", "11.01.2024", "--code-file", dir_->path() + "/lock.code"});
    EXPECT_EQ(unconfirmed.exitCode, 1);
    EXPECT_TRUE(unconfirmed.err.contains("sperren ?")) << unconfirmed.err.toStdString();
    // After the unconfirmed lock the day still accepts writes, so nothing was locked.
    EXPECT_EQ(rewriteDay(station, "10.01.2024", 2.0), "OK");

    const test::ToolRun lock = admin({"lock", "--yes", "1", "--from", "10.01.2024", "--to", "11.01.2024", "--code-file",
                                      dir_->path() + "/lock.code"});
    EXPECT_EQ(lock.exitCode, 0) << lock.err.toStdString() << lock.out.toStdString();
    // The server answers a write into a locked day with status "NO". The day just after the range
    // stays writable.
    EXPECT_EQ(rewriteDay(station, "10.01.2024", 3.0), "NO");
    EXPECT_EQ(rewriteDay(station, "12.01.2024", 3.0), "OK");

    // "unlock" takes only the maintenance code: the lock password unlocks nothing.
    const test::ToolRun wrongCode = admin({"unlock", "1", "--from", "10.01.2024", "--to", "11.01.2024", "--yes",
                                           "--code-file", dir_->path() + "/lock.code"});
    // The lock password is refused with exit 1, and the day stays locked.
    EXPECT_EQ(wrongCode.exitCode, 1);
    EXPECT_EQ(rewriteDay(station, "10.01.2024", 4.0), "NO");

    const test::ToolRun unlock = admin({"unlock", "1", "--from", "10.01.2024", "--to", "11.01.2024", "--yes",
                                        "--code-file", dir_->path() + "/unlock.code"});
    EXPECT_EQ(unlock.exitCode, 0) << unlock.err.toStdString();
    EXPECT_EQ(rewriteDay(station, "10.01.2024", 5.0), "OK");
    // The codes never reach the log.
    EXPECT_EQ(server_->countLines("sperr-test"), 0);
    EXPECT_EQ(server_->countLines("wartung-test"), 0);
}

TEST_F(AdminE2E, BackupAndRestoreRoundTrip) {
    Connection station = connect();
    // The value 111 is what the backup must hold for 20.01.2024; it is overwritten with 222 before
    // the restore.
    ASSERT_EQ(rewriteDay(station, "20.01.2024", 111.0), "OK");
    const QString target = dir_->path() + "/sicherung";
    QDir().mkpath(target);
    const test::ToolRun backup =
        admin({"backup", "1", "--from", "19.01.2024", "--to", "21.01.2024", "--dir", target, "--yes"});
    ASSERT_EQ(backup.exitCode, 0) << backup.err.toStdString() << backup.out.toStdString();
    const QStringList files = QDir(target).entryList({"PDATA32_*.TGB"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The backup holds one 2024-byte record per day: 19.01 to 21.01.2024 is 3 days, 6072 bytes.
    EXPECT_EQ(QFileInfo(target + "/" + files.at(0)).size(), 3 * 2024);

    const QString file = target + "/" + files.at(0);
    const test::ToolRun info = admin({"backup-info", file});
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains("Laufwerk enthält Daten vom 19.01.2024 bis 21.01.2024 (3 Tage)"))
        << info.out.toStdString();
    // The file name minus its 8-character prefix "PDATA32_" and 4-character suffix ".TGB" must
    // show up as the plant in backup-info.
    EXPECT_TRUE(info.out.contains("Anlage:           " + files.at(0).mid(8).chopped(4))) << info.out.toStdString();

    ASSERT_EQ(rewriteDay(station, "20.01.2024", 222.0), "OK");
    // Without --yes the restore exits 1 and leaves the day at 222.
    const test::ToolRun unconfirmed =
        admin({"restore", "1", "--file", file, "--from", "20.01.2024", "--to", "20.01.2024"});
    EXPECT_EQ(unconfirmed.exitCode, 1);
    const test::ToolRun restore =
        admin({"restore", "1", "--file", file, "--from", "20.01.2024", "--to", "20.01.2024", "--yes"});
    EXPECT_EQ(restore.exitCode, 0) << restore.err.toStdString() << restore.out.toStdString();

    const auto record = test::readDay(station, "@_ANL1", "20.01.2024");
    ASSERT_TRUE(record.has_value());
    // Only 20.01.2024 was restored, and it is back at 111.
    EXPECT_EQ((*record)[12], 111.0);
}

// The recalculation takes the bounds as the dialog does (decimal comma, or a point).
TEST_F(AdminE2E, RecalculationRemovesOutliersAndRecomputesFormulas) {
    Connection station = connect();
    ASSERT_EQ(rewriteDay(station, "15.01.2024", 7.5), "OK");
    // Each call reads the day afresh from the server, so every check sees what the last command
    // wrote.
    auto day = [&] { return test::readDay(station, "@_ANL1", "15.01.2024"); };
    ASSERT_TRUE(day());
    const QStringList recalc = {"recalc", "1", "--from", "15.01.2024", "--to", "15.01.2024", "--yes"};
    // With --all the formulas run: index 21 = index 12 × 2 = 7.5 × 2 = 15.0.
    const test::ToolRun all = admin(QStringList(recalc) << "--all");
    EXPECT_EQ(all.exitCode, 0) << all.err.toStdString() << all.out.toStdString();
    EXPECT_EQ((*day())[21], 15.0);

    // "--outliers" takes a lower bound of 0 and an upper bound appended below; values of index 12
    // outside them are removed.
    const QStringList outliers = QStringList(recalc) << "--index"
                                                     << "12"
                                                     << "--outliers"
                                                     << "0";
    // 7.5 lies within 0 to 8.5, so it is kept.
    const test::ToolRun within = admin(QStringList(outliers) << "8.5");
    EXPECT_EQ(within.exitCode, 0) << within.err.toStdString();
    EXPECT_EQ((*day())[12], 7.5);
    // The bound "5,5" with a decimal comma is read as 5.5; 7.5 lies above it and is replaced by
    // -999.
    const test::ToolRun beyond = admin(QStringList(outliers) << "5,5");
    EXPECT_EQ(beyond.exitCode, 0) << beyond.err.toStdString();
    EXPECT_EQ((*day())[12], -999.0);
    EXPECT_EQ((*day())[21], 15.0);  // formulas only with --all
    // An upper bound that is no number is a usage error, exit code 2.
    EXPECT_EQ(admin(QStringList(outliers) << "viel").exitCode, 2);
}

TEST_F(AdminE2E, ImportOfATextFileIntoConsecutiveDays) {
    const QString file = dir_->path() + "/werte.txt";
    // The header row "12;13" names the target indexes; each further row fills one day from
    // --start, with decimal commas: 1,5 becomes 1.5.
    test::writeFile(file, "12;13\r\n1,5;2,5\r\n7;8\r\n");
    const QStringList args = {"import", "1", file, "--separator", "semicolon", "--start", "25.01.2024"};
    const test::ToolRun unconfirmed = admin(args);
    // Import writes data, so without --yes it exits 1.
    EXPECT_EQ(unconfirmed.exitCode, 1);
    const test::ToolRun run = admin(QStringList(args) << "--yes");
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();

    Connection station = connect();
    const auto first = test::readDay(station, "@_ANL1", "25.01.2024");
    const auto second = test::readDay(station, "@_ANL1", "26.01.2024");
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)[12], 1.5);
    EXPECT_EQ((*first)[13], 2.5);
    EXPECT_EQ((*second)[12], 7.0);
    EXPECT_EQ((*second)[13], 8.0);
}

TEST_F(AdminE2E, ImportOfASpreadsheetByDateAndOfATextWithoutHeader) {
    // The sheet: a date column and the indexes 12 and 13 in its header row.
    const QString sheet = QStringLiteral(KARSTELL_SOURCE_DIR "/tests/data/import/tabelle.xlsx");
    // With --date-column each row goes to the day in its date column instead of consecutive days
    // from --start.
    const test::ToolRun byDate = admin({"import", "1", sheet, "--date-column", "--yes"});
    EXPECT_EQ(byDate.exitCode, 0) << byDate.err.toStdString() << byDate.out.toStdString();

    const QString file = dir_->path() + "/ohne_kopf.txt";
    test::writeFile(file, "4\t5\r\n6\t7\r\n");
    // A file without a header names no indexes, so --no-header without --indexes is a usage error.
    EXPECT_EQ(admin({"import", "1", file, "--no-header", "--start", "20.02.2024", "--yes"}).exitCode, 2);
    const test::ToolRun noHeader =
        admin({"import", "1", file, "--no-header", "--indexes", "14,15", "--start", "20.02.2024", "--yes"});
    EXPECT_EQ(noHeader.exitCode, 0) << noHeader.err.toStdString() << noHeader.out.toStdString();

    Connection station = connect();
    const auto day = [&](const char* date) { return test::readDay(station, "@_ANL1", date); };
    const auto march15 = day("15.03.2024");
    const auto march16 = day("16.03.2024");
    const auto feb20 = day("20.02.2024");
    const auto feb21 = day("21.02.2024");
    ASSERT_TRUE(march15 && march16 && feb20 && feb21);
    EXPECT_EQ((*march15)[12], 7.5);
    EXPECT_EQ((*march16)[12], 8.0);
    EXPECT_EQ((*march16)[13], 0.25);
    // 16.0 is 8.0 at index 12 times 2, from the formula of parameter 21.
    EXPECT_EQ((*march16)[21], 16.0);  // formulas run in the import by date
    EXPECT_EQ((*feb20)[14], 4.0);
    EXPECT_EQ((*feb20)[15], 5.0);
    EXPECT_EQ((*feb21)[14], 6.0);
    EXPECT_EQ((*feb21)[15], 7.0);
}

TEST_F(AdminE2E, PlantDataAreShownAndSetFromTheCommandLine) {
    // An inhabitant count of 0 is refused with exit 1 and its message on stderr.
    const test::ToolRun refused = admin({"limits", "set", "1", "Einwohner=0"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("Einwohnerzahl fehlerhaft !")) << refused.err.toStdString();
    // Several key=value pairs are set in one call; the place name with an umlaut must show
    // unchanged below.
    const test::ToolRun set = admin({"limits", "set", "1", "Einwohner=4200", "Ausbaugroesse=5000", "Ort=Mühlbach"});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    const test::ToolRun shown = admin({"limits", "show", "1"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    EXPECT_TRUE(shown.out.contains("Einwohner=4200\n")) << shown.out.toStdString();
    EXPECT_TRUE(shown.out.contains("Ort=Mühlbach\n")) << shown.out.toStdString();
}

TEST_F(AdminE2E, LogFollowShowsNewLinesAsTheyComeAndStatusTheFullPicture) {
    QProcess follower;
    // "-n 0" shows no earlier lines and "-f" keeps following, so the output holds only lines
    // logged after start.
    follower.start(QStringLiteral(KARSTELL_ADMIN_BIN), {"--data-dir", dir_->path(), "log", "-n", "0", "-f"});
    ASSERT_TRUE(follower.waitForStarted(5000));
    // The follower is registered once its (empty) result is there; a broadcast then logs a line.
    QByteArray seen;
    // Up to 50 broadcasts, each followed by a 200 ms wait for output, until one shows in the
    // follower's output.
    for (int i = 0; i < 50 && !seen.contains("Rundruf an"); ++i) {
        EXPECT_EQ(admin({"broadcast", "Folgen " + QString::number(i)}).exitCode, 0);
        follower.waitForReadyRead(200);
        seen += follower.readAllStandardOutput();
    }
    EXPECT_TRUE(seen.contains("Arbeitsstationen : Folgen")) << seen.toStdString();
    // The follower never exits on its own, so it is killed and reaped.
    follower.kill();
    follower.waitForFinished(5000);

    const QJsonObject status = adminJson({"status"});
    // These keys must be present in the JSON status; their values are not checked.
    EXPECT_FALSE(status.value("version").toString().isEmpty());
    EXPECT_TRUE(status.value("onlineAcquisition").toObject().contains("offReason"));
    EXPECT_TRUE(status.value("autoImport").toObject().contains("pending"));
    EXPECT_TRUE(status.contains("lastFullBackup"));
}

TEST_F(AdminE2E, ExitCodesForUsageHelpAndAServerThatIsNotRunning) {
    QTemporaryDir empty;
    // In an empty directory no server runs, and status exits 3.
    const test::ToolRun notRunning = test::runAdmin(empty.path(), {"status"});
    EXPECT_EQ(notRunning.exitCode, 3);
    EXPECT_TRUE(notRunning.err.contains("Der Server läuft nicht"));

    struct Case {
        QStringList args;
        int exitCode;
    };
    // In these cases, 0 is help and 2 is any usage error: no command, an unknown command or
    // option, a missing argument or a non-numeric count.
    const Case cases[] = {
        {{"--help"}, 0},
        {{"plants", "create", "--help"}, 0},
        {{"lock", "--help"}, 0},
        {{}, 2},
        {{"gibtsnicht"}, 2},
        {{"plants", "create"}, 2},
        {{"lock", "1", "--from", "01.01.2024"}, 2},
        {{"log", "-n", "viele"}, 2},
        {{"status", "--unbekannt"}, 2},
    };
    for (const Case& c : cases) {
        const test::ToolRun run = admin(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString() << "\n" << run.err.toStdString();
        if (c.exitCode == 0) {
            // Help for the tool and for each command goes to stdout.
            EXPECT_TRUE(run.out.startsWith("Usage: karstell-admin")) << run.out.toStdString();
        }
    }
}

TEST_F(AdminE2E, AConnectionFromAnotherUserIsRefused) {
    // Running the client as another uid takes root and setpriv; otherwise the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user";
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty()) GTEST_SKIP() << "setpriv is not installed";
    // Open the way to the socket as a careless installation might: the uid check must
    // still refuse.
    const QString socket = dir_->path() + "/" + kControlSocketFileName;
    ::chmod(QFile::encodeName(dir_->path()).constData(), 0711);
    ::chmod(QFile::encodeName(socket).constData(), 0666);
    // mark records the current end of the server log, so waitForLine below searches only newer
    // lines.
    const int mark = server_->mark();
    const test::ToolRun run =
        test::runTool(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", QStringLiteral(KARSTELL_ADMIN_BIN),
                                "--data-dir", dir_->path(), "status"});
    ::chmod(QFile::encodeName(socket).constData(), 0600);
    ::chmod(QFile::encodeName(dir_->path()).constData(), 0700);
    // The refused client exits 1 and gets no status output, and the server logs the uid it
    // refused.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("Datenverzeichnis"));
    EXPECT_TRUE(server_->waitForLine("Verbindung von Benutzer 65534", 2000, mark));
}

}  // namespace
}  // namespace karstell
