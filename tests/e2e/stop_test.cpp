// Stopping the headless server by signal while workstations are connected: the stop notice,
// the countdown, the second signal and the quick stop. Each test runs its own server.
#include "karstell_client.h"
#include "support/test_env.h"
#include "support/workstation.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace karstell {
namespace {

using client::Connection;
using client::Frame;

// Each test gets its own fixture object, and with it its own directory and server.
class StopE2E : public ::testing::Test {
protected:
    // The eight ticks of the countdown take 1.2 s here instead of 8 s.
    void SetUp() override {
        // This must be set before start().
        server.setIniValue("Programm", "StopTaktMs", "150");
        ASSERT_TRUE(server.start()) << server.lines().join('\n').toStdString();
    }

    void connect() {
        station = test::connectTo(server);
        ASSERT_TRUE(station.isOpen());
        // Waiting for the log line makes the signal arrive only after the server has registered
        // the workstation.
        ASSERT_TRUE(server.waitForLine("PC verbunden:"));
    }
    // The next pushed frame of the workstation.
    std::optional<Frame> pushed() {
        std::string error;
        auto f = station.readFrame(5000, &error);
        // A missing frame is recorded as a failure, and the empty optional is still returned.
        EXPECT_TRUE(f.has_value()) << error;
        return f;
    }

    QTemporaryDir dir;
    test::ServerProcess server{dir.path()};
    Connection station;
};

TEST_F(StopE2E, WorkstationsAreWarnedAndTheServerEndsAfterTheCountdown) {
    connect();
    server.signal(SIGTERM);
    // SIGTERM first pushes the stop notice, with an empty name, while the server keeps running.
    const auto notice = pushed();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(client::isPushed(*notice));
    EXPECT_EQ(notice->header.name, "");
    EXPECT_EQ(notice->data, "Achtung ! Server wird gestoppt...");
    EXPECT_TRUE(server.isRunning());
    EXPECT_TRUE(server.waitForLine("Server wird in 8 Sekunden beendet."));

    // The workstation is still served during the countdown.
    const auto reply = test::replyTo(station, {"@_ANL1", "15.03.2024", "DI", {}, {}, {}, {}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.command, "DI");

    ASSERT_TRUE(server.waitForExit(30000));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(station.waitForClose(5000));
    // One end line and no second-signal line: the countdown ran to its end.
    EXPECT_EQ(server.countLines("Programm wird beendet."), 1);
    EXPECT_EQ(server.countLines("Zweites Stop-Signal"), 0);
}

TEST_F(StopE2E, ASecondSignalEndsTheServerAtOnce) {
    connect();
    server.signal(SIGTERM);
    ASSERT_TRUE(pushed());
    ASSERT_TRUE(server.waitForLine("Server wird in 8 Sekunden beendet."));
    // This signal comes during the countdown.
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForExit(30000));
    EXPECT_EQ(server.exitCode(), 0);
    const QStringList& lines = server.lines();
    const qsizetype second =
        lines.indexOf(QRegularExpression(".*Zweites Stop-Signal : Server wird sofort beendet\\..*"));
    const qsizetype end = lines.indexOf(QRegularExpression(".*Programm wird beendet\\..*"));
    ASSERT_GE(second, 0);
    // The second-signal line must come before the end line.
    EXPECT_GT(end, second);
}

class QuickStopE2E : public StopE2E {
protected:
    void SetUp() override {
        // This must be set before StopE2E::SetUp, which starts the server.
        server.setIniValue("Programm", "Schnellstop", "1");
        StopE2E::SetUp();
    }
};

TEST_F(QuickStopE2E, ClosesAtOnceWithoutWarning) {
    connect();
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForExit(30000));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_EQ(server.countLines("Quick-Stop"), 1);
    EXPECT_EQ(server.countLines("Sekunden beendet."), 0);
    // The connection ends without a stop notice.
    std::string error;
    EXPECT_FALSE(station.readFrame(5000, &error).has_value());
    // Without a notice, reading fails because the connection was closed.
    EXPECT_NE(error.find("closed"), std::string::npos) << error;
}

TEST_F(StopE2E, TheAdministrationStopsLikeTheSignalOrAtOnce) {
    connect();
    // The administration tool works on the same data directory as the server.
    const test::ToolRun countdown = test::runAdmin(dir.path(), {"stop"});
    EXPECT_EQ(countdown.exitCode, 0) << countdown.err.toStdString();
    const auto notice = pushed();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->data, "Achtung ! Server wird gestoppt...");
    EXPECT_TRUE(server.waitForLine("Server wird in 8 Sekunden beendet."));
    EXPECT_TRUE(server.isRunning());

    // "--now" during the countdown: the server ends without waiting for it.
    const test::ToolRun now = test::runAdmin(dir.path(), {"stop", "--now"});
    EXPECT_EQ(now.exitCode, 0) << now.err.toStdString();
    // "--now" ends the server in under 5 s, without waiting for the countdown.
    ASSERT_TRUE(server.waitForExit(5000));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_EQ(server.countLines("Verwaltungskommando stop --now"), 1);
    EXPECT_EQ(server.countLines("Programm wird beendet."), 1);
}

}  // namespace
}  // namespace karstell
