// The workstation port against hostile peers, with the real server: connections that never
// ask anything, a full house, password guessing over fresh connections, the listening
// address and a port that is already taken.
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"
#include "users/user_tables.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace karstell {
namespace {

using client::Connection;
using client::RequestFrame;

RequestFrame dayRead() { return RequestFrame{"@_ANL1", "05.01.2024", "DR", {}, {}, {}, {}}; }

class SlotsE2E : public test::SharedServerTest<SlotsE2E> {
protected:
    static void SetUpTestSuite() {
        test::writeDiary(test::makePlantDir(makeDataDir(), 1) + "/DATA32.TGB", 2024, 1, 1, 40);
        prepareServer().setIniValue("TCP/IP", "ErsteAnfrageTimeout", "2");
        server_->setIniValue("TCP/IP", "VerdraengenNachLeerlauf", "3");
        startServer();
    }
    void SetUp() override {
        ASSERT_TRUE(server_);
        ASSERT_TRUE(waitForClosedConnections()) << "connections of the previous test are still open";
    }
};

TEST_F(SlotsE2E, AConnectionThatNeverAsksIsDroppedAfterTheSetTime) {
    std::vector<Connection> working;
    for (int i = 0; i < 3; ++i) {
        working.push_back(connect());
        ASSERT_TRUE(test::replyTo(working.back(), dayRead()));
    }
    const int from = server_->mark();
    Connection silent = connect();
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(silent.waitForClose(8000));
    EXPECT_GE(t.elapsed(), 1500);
    EXPECT_TRUE(server_->waitForLine(" : innerhalb von 2 s nach dem Verbinden keine Anfrage. Verbindung wird getrennt.",
                                     2000, from));
    // Those that asked keep their connection past that time, and a newcomer finds the slot.
    for (Connection& c : working) EXPECT_TRUE(test::replyTo(c, dayRead()));
    Connection next = connect();
    EXPECT_TRUE(test::replyTo(next, dayRead()));
}

TEST_F(SlotsE2E, AFullHouseMakesRoomForANewWorkstation) {
    std::vector<Connection> stations;
    for (int i = 0; i < 4; ++i) {
        stations.push_back(connect());
        ASSERT_TRUE(test::replyTo(stations.back(), dayRead()));
    }
    // Station 0 stays silent beyond the setting; the others asked a moment ago.
    QThread::msleep(3500);
    for (int i = 1; i < 4; ++i) ASSERT_TRUE(test::replyTo(stations[static_cast<std::size_t>(i)], dayRead()));
    const int from = server_->mark();
    Connection newcomer;
    std::string error;
    ASSERT_TRUE(newcomer.open("127.0.0.1", server_->port(), 5000, &error)) << error;
    EXPECT_TRUE(test::replyTo(newcomer, dayRead()));
    EXPECT_TRUE(stations[0].waitForClose(3000));
    EXPECT_TRUE(server_->waitForLine("keine Anfrage, der Platz wird für 127.0.0.1/", 2000, from));
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(test::replyTo(stations[static_cast<std::size_t>(i)], dayRead()));
    // Nobody is idle long enough now: the next one is turned away as before.
    Connection turnedAway;
    EXPECT_FALSE(turnedAway.open("127.0.0.1", server_->port(), 5000, &error));
}

class LoginFloodE2E : public test::SharedServerTest<LoginFloodE2E> {
protected:
    static void SetUpTestSuite() {
        test::makePlantDir(makeDataDir(), 1);
        UserTable users;
        users[0] = {"Meier", ScramblePassword("M1X").value(), 1};
        test::writeFile(dir_->path() + "/USER.TGB", encodeUsers(users));
        // The summary of failed logins every 2 s instead of every minute.
        prepareServer().setIniValue("TCP/IP", "AnmeldeProtokollSekunden", "2");
        startServer();
    }
};

// Each guess over a connection of its own, as fast as the server answers: the pauses of the
// address hold them all the same, and the log gets the first failure in full and the others
// as one line per summary period.
TEST_F(LoginFloodE2E, GuessesOverFreshConnectionsAreHeldAndTheLogStaysSmall) {
    const int from = server_->mark();
    QElapsedTimer t;
    t.start();
    int answered = 0, attempts = 0;
    while (t.elapsed() < 4000) {
        Connection c;
        std::string error;
        if (!c.open("127.0.0.1", server_->port(), 2000, &error)) {
            QThread::msleep(20);  // all slots held by waiting guesses
            continue;
        }
        const auto login =
            client::loginRequest("@_ANL1", "05.01.2024", "Meier", "G" + std::to_string(attempts++), std::nullopt);
        ASSERT_TRUE(login);
        const int left = static_cast<int>(std::max<qint64>(1, 4000 - t.elapsed()));
        const auto reply = c.request(*login, left, &error);
        if (reply) {
            EXPECT_EQ(reply->header.status, "NO");
            ++answered;
        }
    }
    // 3 at once, then one after 1 s and one 2 s later: at most 5 within 4 s (before: thousands).
    EXPECT_GE(answered, 3);
    EXPECT_LE(answered, 6) << attempts << " attempts";
    EXPECT_TRUE(server_->waitForLine(" fehlgeschlagene Anmeldung", 5000, from));
    EXPECT_TRUE(server_->waitForLine(" von 127.0.0.1 (Benutzer Meier)", 5000, from));
    int loginLines = 0;
    const QStringList& lines = server_->lines();
    for (qsizetype i = from; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.contains("PC verbunden:") || line.contains("PC beendet Verbindung:")) continue;
        ++loginLines;
    }
    // The first failure (two lines) and a summary line per 2 s.
    EXPECT_LE(loginLines, 6) << lines.mid(from).join('\n').toStdString();
    EXPECT_EQ(server_->countLines("Anmeldung für > Meier < fehlgeschlagen !"), 1);
}

// Listening only on the configured address: the loopback's other addresses find nobody.
TEST(ListeningAddressE2E, OnlyTheConfiguredAddressIsServed) {
    QTemporaryDir dir;
    test::makePlantDir(dir.path(), 1);
    for (const char* address : {"", "127.0.0.1"}) {
        SCOPED_TRACE(address);
        test::ServerProcess server(dir.path());
        if (*address != 0) server.setIniValue("TCP/IP", "Adresse", address);
        ASSERT_TRUE(server.start()) << server.lines().join('\n').toStdString();
        std::string error;
        Connection own, other;
        EXPECT_TRUE(own.open("127.0.0.1", server.port(), 3000, &error)) << error;
        EXPECT_EQ(other.open("127.0.0.2", server.port(), 3000, &error), *address == 0) << error;
        own.close();
        other.close();
        EXPECT_TRUE(server.stop());
    }
}

// Headless, a port somebody else holds ends the server with its own exit code instead of
// leaving it running deaf (the other program would get the workstations' logins).
TEST(PortTakenE2E, HeadlessServerEndsWithItsExitCode) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);

    QTemporaryDir dir;
    test::makePlantDir(dir.path(), 1);
    test::ServerProcess server(dir.path());
    server.setPort(ntohs(address.sin_port));
    EXPECT_FALSE(server.start(3000));
    ASSERT_TRUE(server.waitForExit(10000)) << server.lines().join('\n').toStdString();
    EXPECT_EQ(server.exitCode(), 6);
    EXPECT_EQ(server.countLines("********** Der Server nimmt keine Verbindungen an: Port " +
                                QString::number(ntohs(address.sin_port)) + " ist nicht verfügbar. **********"),
              1);
    EXPECT_EQ(server.countLines("Der Server wird beendet (Exitcode 6)."), 1);
    ::close(holder);
}

}  // namespace
}  // namespace karstell
