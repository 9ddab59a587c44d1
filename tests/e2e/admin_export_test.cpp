// karstell-admin export against the real server: a period of plant 1 goes out as csv or
// xlsx and back in through karstell-admin import into plant 2, whose days then hold the
// same values. Both plants have diaries from 01.01.2024 (the server extends them to today).
#include "base/tdatetime.h"
#include "diary/parameter_entry.h"
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace karstell {
namespace {

using client::Connection;

// One server runs for all tests of the suite, so each test writes the days it checks before
// exporting them.
class AdminExportE2E : public test::SharedServerTest<AdminExportE2E> {
protected:
    static void SetUpTestSuite() {
        makeDataDir();
        for (int plant : {1, 2}) {
            const QString dir = test::makePlantDir(dir_->path(), plant);
            // Both plants get a 40-day diary from 01.01.2024 and the same parameters 12 and 21, so
            // an export from plant 1 fits plant 2.
            test::writeDiary(dir + "/DATA32.TGB", 2024, 1, 1, 40, plant == 1);
            test::writeFile(dir + "/XNAM32.TGB", encodeParameterFile({test::makeParameter(12, "Zulauf", "m³/d"),
                                                                      test::makeParameter(21, "Doppelt")}));
        }
        test::writeTemplates(dir_->path());
        prepareServer().setIniValue("Multi", "Anlage1", "Basis");
        server_->setIniValue("Multi", "Anlage2", "Nord");
        startServer();
    }
    void SetUp() override {
        ASSERT_TRUE(server_);
        // A test starts only after the connections of the previous one have closed, waiting at
        // most 5 seconds.
        ASSERT_TRUE(waitForClosedConnections(5000));
    }

    // Plant 1's days 10..14.01.2024 get values that test the number forms (each test its
    // own, `shift` added).
    static void fillPlantOne(double shift) {
        Connection c = connect();
        const double inflow[] = {1.5, 0.1, -999.0, 1234.5678, 7.0};
        for (int i = 0; i < 5; ++i) {
            const std::string date = QStringLiteral("%1.01.2024").arg(10 + i).toStdString();
            auto record = test::readDay(c, "@_ANL1", date);
            ASSERT_TRUE(record);
            (*record)[12] = i == 2 ? -999.0 : inflow[i] + shift;
            (*record)[21] = i == 3 ? -999.0 : 0.25 * i + shift;
            // The whole day record is written back with DW and must be answered with OK.
            const auto written = test::replyTo(c, {"@_ANL1", date, "DW", {}, client::encodeDayRecord(*record), {}, {}});
            ASSERT_TRUE(written);
            ASSERT_EQ(written->header.status, "OK");
        }
    }
    // Values 12 and 21 of both plants agree on every day of the period.
    static void expectSameValues() {
        Connection c = connect();
        for (int i = 0; i < 5; ++i) {
            const std::string date = QStringLiteral("%1.01.2024").arg(10 + i).toStdString();
            const auto source = test::readDay(c, "@_ANL1", date);
            const auto copy = test::readDay(c, "@_ANL2", date);
            ASSERT_TRUE(source && copy) << date;
            // Values are compared exactly, so the round trip through text must reproduce every
            // double, 1234.5678 included.
            for (int index : {12, 21}) EXPECT_EQ((*copy)[index], (*source)[index]) << date << " index " << index;
        }
    }
};

TEST_F(AdminExportE2E, CsvGoesBackInWithTheSameValues) {
    fillPlantOne(0.0);
    const QString file = dir_->path() + "/export.csv";
    const test::ToolRun run = admin({"export", "1", "--from", "10.01.2024", "--to", "14.01.2024", "--out", file});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Export abgeschlossen : 5 Tage, 2 Parameter.")) << run.out.toStdString();
    const QByteArray csv = test::readFile(file);
    // The export starts with a UTF-8 byte-order mark and has rows for indices, names and units. It
    // uses decimal commas and CRLF, leaves -999 values empty (12.01.2024 has no inflow), and adds
    // column 250, Gesperrt, with no values.
    EXPECT_TRUE(
        csv.startsWith("\xEF\xBB\xBF"
                       "Datum;12;21;250\r\n;Zulauf;Doppelt;Gesperrt\r\n;m\xC2\xB3/d;;\r\n"
                       "10.01.2024;1,5;0;\r\n11.01.2024;0,1;0,25;\r\n12.01.2024;;0,5;\r\n"))
        << csv.toStdString();

    // The import is told the separator and that the first column holds dates, and --yes confirms
    // it.
    const test::ToolRun import = admin({"import", "2", file, "--separator", "semicolon", "--date-column", "--yes"});
    ASSERT_EQ(import.exitCode, 0) << import.err.toStdString() << import.out.toStdString();
    expectSameValues();

    // The file is there now: it is replaced only with --yes.
    const QStringList again = {"export", "1", "--from", "10.01.2024", "--to", "10.01.2024", "--out", file};
    // Without --yes the tool exits with 1, and the existing file stays byte for byte as it was.
    const test::ToolRun unconfirmed = admin(again);
    EXPECT_EQ(unconfirmed.exitCode, 1);
    EXPECT_TRUE(unconfirmed.err.contains("gibt es bereits.")) << unconfirmed.err.toStdString();
    EXPECT_EQ(test::readFile(file), csv);
    EXPECT_EQ(admin(QStringList(again) << "--yes").exitCode, 0);
}

TEST_F(AdminExportE2E, XlsxGoesBackInWithTheSameValues) {
    // A shift of 100 gives values such as 101.5, which differ from those the csv test left on the
    // shared server.
    fillPlantOne(100.0);
    const QString file = dir_->path() + "/export.xlsx";
    // The format follows the name of the file.
    const test::ToolRun run =
        admin({"export", "--to", "14.01.2024", "1", "--params", "21,12", "--out", file, "--from", "10.01.2024"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    // An xlsx file is a zip archive, and a zip archive starts with "PK".
    EXPECT_TRUE(test::readFile(file).startsWith("PK"));
    const test::ToolRun import = admin({"import", "2", file, "--date-column", "--yes"});
    ASSERT_EQ(import.exitCode, 0) << import.err.toStdString() << import.out.toStdString();
    expectSameValues();
}

TEST_F(AdminExportE2E, WithoutOutTheFileLandsInTheCurrentDirectory) {
    QTemporaryDir cwd;
    QProcess p;
    p.setWorkingDirectory(cwd.path());
    // The tool runs with the temporary directory as its working directory, which is where the
    // default file must appear.
    p.start(QStringLiteral(KARSTELL_ADMIN_BIN),
            {"--data-dir", dir_->path(), "--json", "export", "1", "--from", "01.01.2024", "--to", "31.01.2024"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    // --json prints a result object. January gives 31 days, and the default name is built from the
    // plant number and the two dates.
    EXPECT_EQ(result.value("days").toInt(), 31);
    EXPECT_EQ(result.value("file").toString(), cwd.path() + "/Anlage1_01.01.2024_31.01.2024.csv");
    EXPECT_TRUE(QFile::exists(cwd.path() + "/Anlage1_01.01.2024_31.01.2024.csv"));

    struct Case {
        QStringList args;
        int exitCode;
    };
    // Exit code 2 marks arguments the tool rejects itself: a missing --to, month 13, indices 0 and
    // 300, or the ods format. Exit code 1 marks requests that fail afterwards: plant 7, or a
    // period starting in 2000, before the diary begins.
    const Case cases[] = {
        {{"export", "--help"}, 0},
        {{"export", "1", "--from", "01.01.2024"}, 2},
        {{"export", "1", "--from", "01.01.2024", "--to", "1.13.2024"}, 2},
        {{"export", "1", "--from", "01.01.2024", "--to", "02.01.2024", "--params", "0,300"}, 2},
        {{"export", "1", "--from", "01.01.2024", "--to", "02.01.2024", "--format", "ods"}, 2},
        {{"export", "7", "--from", "01.01.2024", "--to", "02.01.2024", "--out", cwd.path() + "/x.csv"}, 1},
        {{"export", "1", "--from", "01.01.2000", "--to", "02.01.2024", "--out", cwd.path() + "/x.csv"}, 1},
    };
    for (const Case& c : cases) {
        const test::ToolRun run = admin(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString() << "\n" << run.err.toStdString();
    }
    // None of the failing cases left a file behind.
    EXPECT_FALSE(QFile::exists(cwd.path() + "/x.csv"));
}

// The server writes the file with its own rights: never over its own files, into a plant
// directory or onto something that is not a regular file, not even with --yes.
TEST_F(AdminExportE2E, TheServersOwnFilesPlantDirectoriesAndTheSocketAreRefused) {
    const QString base = dir_->path();
    QTemporaryDir elsewhere;
    // link.csv points at plant 2's data file from outside the data directory.
    ASSERT_TRUE(QFile::link(base + "/@_ANL2/DATA32.TGB", elsewhere.path() + "/link.csv"));
    // USER.TGB is created if absent, so the refusal is tested on an existing file.
    if (!QFile::exists(base + "/USER.TGB")) test::writeFile(base + "/USER.TGB", "Benutzer");
    const QString targets[] = {
        base + "/@_ANL2/DATA32.TGB",    base + "/USER.TGB",   base + "/karstellserver.sock",
        base + "/@_ANL2/ausgabe.csv",   base + "/RECHTE.TGB", base + "/karstellserver.ini",
        elsewhere.path() + "/link.csv",
    };
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        // exists() follows symbolic links, so isSymLink is checked as well to catch the link
        // itself.
        const bool existed = QFileInfo(target).exists() || QFileInfo(target).isSymLink();
        const QByteArray before = QFileInfo(target).isFile() ? test::readFile(target) : QByteArray();
        // The log mark makes waitForLine match only the refusal of this attempt.
        const int mark = server_->mark();
        const test::ToolRun run =
            admin({"export", "1", "--from", "10.01.2024", "--to", "11.01.2024", "--out", target, "--yes"});
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
        EXPECT_TRUE(server_->waitForLine("Verwaltungskommando export abgelehnt : Die Zieldatei", 3000, mark));
        EXPECT_EQ(QFileInfo(target).exists() || QFileInfo(target).isSymLink(), existed);
        if (QFileInfo(target).isFile()) {
            EXPECT_EQ(test::readFile(target), before);
        }
    }
    // After all attempts the socket is still there and not a regular file, and the link is still a
    // link.
    EXPECT_TRUE(QFileInfo(base + "/karstellserver.sock").exists());
    EXPECT_FALSE(QFileInfo(base + "/karstellserver.sock").isFile());
    EXPECT_TRUE(QFileInfo(elsewhere.path() + "/link.csv").isSymLink());
    // Plant 2 is still served.
    Connection c = connect();
    EXPECT_TRUE(test::readDay(c, "@_ANL2", "05.01.2024"));
}

}  // namespace
}  // namespace karstell
