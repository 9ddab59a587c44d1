// karstell-client against the real server: what it prints and what its exit code says.
#include "diary/parameter_entry.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"
#include "users/user_tables.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace karstell {
namespace {

QString clientBinary() {
    // karstell-client is looked for in the directory of the server binary.
    return QFileInfo(QStringLiteral(KARSTELL_SERVER_BIN)).absolutePath() + QStringLiteral("/karstell-client");
}

class ClientToolE2E : public test::SharedServerTest<ClientToolE2E> {
protected:
    static void SetUpTestSuite() {
        const QString plant = test::makePlantDir(makeDataDir(), 1);
        // Plant 2 gets a directory but no diary, so info on @_ANL2 fails with "Fehler in CheckData
        // !".
        test::makePlantDir(dir_->path(), 2);
        test::writeDiary(plant + "/DATA32.TGB", 2024, 1, 1, 70);
        test::writeFile(plant + "/XNAM32.TGB", encodeParameterFile({test::makeParameter(7, "Zulauftemperatur", "°C")}));
        // The report "Bericht" is read back by RM for 01.02.2024, while 01.03.2024 finds no
        // report.
        test::writeFile(plant + "/LB022024.TGB", "Bericht");
        UserTable users;
        // User Meier has password M1 and level 1, which the client prints as "Systemverwalter".
        users[0] = {"Meier", ScramblePassword("M1").value(), 1};
        test::writeFile(dir_->path() + "/USER.TGB", encodeUsers(users));
        startServer();
    }
    void SetUp() override {
        // Without a built client every test of this suite is skipped.
        if (!QFileInfo::exists(clientBinary())) GTEST_SKIP() << "karstell-client is not built";
        ASSERT_TRUE(server_);
    }

    // Runs the tool with the server's port; returns the exit code and fills `output`.
    int run(QStringList args, QString* output = nullptr, quint16 port = 0) {
        QProcess p;
        // stdout and stderr are merged, so usage messages are found in the same output as replies.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Prepending the port and then "--port" puts "--port N" before the command. A port of 0
        // means the suite's server.
        args.prepend(QString::number(port ? port : server_->port()));
        args.prepend(QStringLiteral("--port"));
        p.start(clientBinary(), args);
        EXPECT_TRUE(p.waitForFinished(20000));
        if (output) *output = QString::fromUtf8(p.readAll());
        // A crash or kill returns -1, apart from the exit codes 0 to 3 that the tests expect.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};

TEST_F(ClientToolE2E, ExitCodeSaysWhetherTheReplyWasOk) {
    // In these cases, 0 means the reply was OK, 1 a reply that was not, and 2 a usage error.
    const struct {
        QStringList args;
        int exitCode;
        const char* printed;
    } cases[] = {
        {{"day", "@_ANL1", "05.03.2024", "--values"}, 0, "name      64"},
        {{"day", "@_ANL1", "31.12.2023"}, 1, "name      Anlage n.v. !"},
        {{"month", "@_ANL1", "01.02.2024"}, 0, "days      29"},
        {{"info", "@_ANL1"}, 0, "first     01.01.2024"},
        {{"info", "@_ANL2"}, 1, "data      Fehler in CheckData !"},
        {{"read", "RM", "@_ANL1", "--date", "01.02.2024", "--text"}, 0, "Bericht"},
        {{"read", "RM", "@_ANL1", "--date", "01.03.2024"}, 1, "name      nein"},
        {{"read", "CX", "@_ANL1", "--name", "../x"}, 1, "status    NO"},
        {{"raw", "--command", "DR", "--plant", "@_ANL1", "--date", "06.03.2024"}, 0, "checksum  "},
        {{"day", "@_ANL1"}, 2, "expected day PLANT DATE"},
        {{"frobnicate"}, 2, "unknown command"},
    };
    // The same loop checks the exit code and the printed text of each case.
    for (const auto& c : cases) {
        QString out;
        EXPECT_EQ(run(c.args, &out), c.exitCode) << c.args.join(' ').toStdString() << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.printed))) << out.toStdString();
    }
}

TEST_F(ClientToolE2E, DayReplyIsPrintedWithVerifiedChecksum) {
    QString out;
    ASSERT_EQ(run({"day", "@_ANL1", "05.03.2024", "--values"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("status    OK"));
    EXPECT_TRUE(out.contains("date      05.03.2024"));
    EXPECT_TRUE(out.contains("length    2024"));
    // The client checks the checksum of the reply and prints "(verified)".
    EXPECT_TRUE(out.contains("(verified)"));
    EXPECT_TRUE(out.contains("record    05.03.2024"));
    EXPECT_TRUE(out.contains("    1 = "));
}

TEST_F(ClientToolE2E, ValuesComeWithTheNamesAndUnitsOfThePlant) {
    QString day;
    ASSERT_EQ(run({"day", "@_ANL1", "05.03.2024", "--values"}, &day), 0) << day.toStdString();
    QString line7;
    for (const QString& line : day.split('\n')) {
        // The value line of index 7 is picked out of the printed record.
        if (line.startsWith("    7 = ")) line7 = line;
    }
    EXPECT_TRUE(line7.endsWith("Zulauftemperatur [°C]")) << day.toStdString();
    // Index 8 has no parameter, so its value line must carry no bracketed unit.
    EXPECT_FALSE(day.contains("    8 = ") && day.section("    8 = ", 1).section('\n', 0, 0).contains('['));

    QString csv;
    ASSERT_EQ(run({"month", "@_ANL1", "01.02.2024", "--csv"}, &csv), 0) << csv.toStdString();
    const QStringList rows = csv.trimmed().split('\n');
    // February 2024 has 29 days, plus the header row, so 30 rows.
    ASSERT_EQ(rows.size(), 30);  // header and 29 days
    EXPECT_EQ(rows[0], "Datum;7 Zulauftemperatur [°C];gesperrt");
    EXPECT_TRUE(rows[1].startsWith("01.02.2024;")) << rows[1].toStdString();
}

// Later cases see the effects of earlier ones, and the checks after the loop read them back.
TEST_F(ClientToolE2E, WritingCommandsAndLogin) {
    const struct {
        QStringList args;
        int exitCode;
        const char* printed;
    } cases[] = {
        {{"login", "meier", "M1"}, 0, "level     1 (Systemverwalter)"},
        {{"login", "Meier", "M2"}, 1, "status    NO"},
        {{"--user", "Meier", "--password", "M1", "write", "WX", "@_ANL1", "--name", "T.TXT", "--data", "abc"},
         0,
         "command   WX"},
        {{"--user", "Meier", "--password", "M9", "info", "@_ANL1"}, 1, "login of Meier refused"},
        {{"write-day", "@_ANL1", "05.03.2024", "--set", "7=1,5", "--set", "8=-2"}, 0, "status    OK"},
        {{"write-day", "@_ANL1", "31.12.2023", "--set", "7=1"}, 1, "the day cannot be read"},
        {{"write-day", "@_ANL1", "05.03.2024", "--set", "250=1"}, 2, "INDEX 1..249"},
        {{"write", "WB", "@_ANL1", "--date", "07.06.2024", "--delete"}, 0, "status    OK"},
        {{"write", "WM", "@_ANL1", "--data", "kurz", "--data-file", "x"}, 2, "exactly one of"},
        {{"--timeout", "300", "write", "WM", "@_ANL1", "--data", "kurz"}, 3, "timed out"},
    };
    for (const auto& c : cases) {
        QString out;
        EXPECT_EQ(run(c.args, &out), c.exitCode) << c.args.join(' ').toStdString() << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.printed))) << out.toStdString();
    }
    // The WX case wrote "abc" to T.TXT in the plant directory.
    EXPECT_EQ(test::readFile(dir_->path() + "/@_ANL1/T.TXT"), "abc");
    QString day;
    ASSERT_EQ(run({"day", "@_ANL1", "05.03.2024", "--values"}, &day), 0);
    // The value set as "7=1,5" prints back with its decimal comma.
    EXPECT_TRUE(day.contains("    7 = 1,5")) << day.toStdString();
    EXPECT_TRUE(day.contains("    8 = -2")) << day.toStdString();
}

TEST_F(ClientToolE2E, ListenShowsTheChangeNoticeOfAnotherWorkstation) {
    QProcess listener;
    listener.setProcessChannelMode(QProcess::MergedChannels);
    listener.start(clientBinary(),
                   {"--port", QString::number(server_->port()), "--listen", "day", "@_ANL1", "04.03.2024"});
    QString out;
    const auto waitForOutput = [&](const QString& text) {
        // Up to 100 waits of 100 ms collect the listener's output until the text appears.
        for (int i = 0; i < 100 && !out.contains(text); ++i) {
            listener.waitForReadyRead(100);
            out += QString::fromUtf8(listener.readAll());
        }
        return out.contains(text);
    };
    ASSERT_TRUE(waitForOutput("record    04.03.2024")) << out.toStdString();
    QString written;
    // A write of the same plant and day from another client makes the server push an XX text
    // notice to the listener.
    ASSERT_EQ(run({"write-day", "@_ANL1", "04.03.2024", "--set", "3=3"}, &written), 0) << written.toStdString();
    EXPECT_TRUE(waitForOutput("Bitte lesen Sie den Datensatz neu ein.")) << out.toStdString();
    EXPECT_TRUE(out.contains("--- pushed (Text)"));
    EXPECT_TRUE(out.contains("command   XX"));
    listener.kill();
    listener.waitForFinished(5000);
}

TEST_F(ClientToolE2E, NoServerMeansNoReply) {
    QString out;
    // findFreePort gives a port with no server, so no reply arrives and the client exits 3.
    EXPECT_EQ(run({"info", "@_ANL1"}, &out, test::findFreePort()), 3) << out.toStdString();
}

TEST_F(ClientToolE2E, BenchReportsThroughputAndLatency) {
    QString out;
    ASSERT_EQ(run({"bench", "--connections", "2", "--requests", "50", "--date", "01.01.2024", "--days", "70"}, &out), 0)
        << out.toStdString();
    // Two connections of 50 requests each give 100 requests in total.
    EXPECT_TRUE(out.contains("requests         100"));
    EXPECT_TRUE(out.contains("requests/s"));
    EXPECT_TRUE(out.contains("latency p99"));
    EXPECT_TRUE(out.contains("failed replies   0"));
}

}  // namespace
}  // namespace karstell
