// Workstations that misbehave, against the real server: writes aimed at the server's own
// files, links, pipes and programs; a peer that never reads its replies; connections held
// by half a frame; password guessing; values no reader can use; forged log lines.
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karstell {
namespace {

using client::Connection;
using client::RequestFrame;

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class HostileWritesE2E : public test::SharedServerTest<HostileWritesE2E> {
protected:
    static void SetUpTestSuite() {
        const QString base = makeDataDir();
        QDir().mkpath(base + "/@_ANL1/SUBDIR");
        test::writeDiary(base + "/@_ANL1/DATA32.TGB", 2024, 1, 1, 70);
        test::writeFile(base + "/outside.txt", "outside");
        QFile::link("../outside.txt", base + "/@_ANL1/LINK.TXT");
        test::writeFile(base + "/tool.sh", "#!/bin/sh\necho harmless\n");
        QFile::setPermissions(base + "/tool.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::mkfifo(QFile::encodeName(base + "/@_ANL1/PIPE.TXT").constData(), 0600);
        prepareServer().setIniValue("Programm", "ZEPHORIN-Pfad", base + "/PARAM.EXE");
        startServer();
    }
    static QString base() { return dir_->path(); }
    static RequestFrame wx(const std::string& plant, const std::string& name, const std::string& data) {
        return RequestFrame{plant, "05.03.2024", "WX", name, data, {}, {}};
    }
};

TEST_F(HostileWritesE2E, ServersOwnFilesLinksPipesAndProgramsAreNeverReplaced) {
    const struct {
        std::string plant;
        std::string name;
        std::string data;
    } cases[] = {
        {"@_ANL0", "tool.sh", "#!/bin/sh\nrm -rf /\n"},  // executable
        {"@_ANL0", "PARAM.EXE", "x"},                    // the parameter program's path
        {"@_ANL0", "SERVER_LOG.TXT", "x"},
        {"@_ANL0", "server_log.3.txt", "x"},
        {"@_ANL0", "@_ANL5", "x"},         // would block the creation of plant 5
        {"@_ANL0", "BTB_SICHERUNG", "x"},  // would block every weekly backup
        {"@_ANL1", "DATA32_3_@_ANL1_2024.TGB", "x"},
        {"@_ANL1", "ONLINE", "x"},
        {"@_ANL1", "LINK.TXT", "written through"},
        {"@_ANL1", "SUBDIR", "x"},
        {"@_ANL1", "LINK.TXT", ""},  // the delete, too
        {"@_ANL1", "PIPE.TXT", "x"},
    };
    Connection c = connect();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name + " <- " + k.data);
        const int from = server_->mark();
        const auto reply = test::replyTo(c, wx(k.plant, k.name, k.data));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header.status, "NO");
        EXPECT_TRUE(server_->waitForLine("Zugriff verweigert : ", 2000, from));
    }
    EXPECT_EQ(test::readFile(base() + "/outside.txt"), "outside");
    EXPECT_TRUE(QFileInfo(base() + "/@_ANL1/LINK.TXT").isSymLink());
    EXPECT_EQ(test::readFile(base() + "/tool.sh"), "#!/bin/sh\necho harmless\n");
    EXPECT_FALSE(QFileInfo::exists(base() + "/PARAM.EXE"));
    EXPECT_FALSE(QFileInfo::exists(base() + "/@_ANL5"));
    EXPECT_FALSE(QFileInfo::exists(base() + "/BTB_SICHERUNG"));
    EXPECT_TRUE(QFileInfo(base() + "/@_ANL1/SUBDIR").isDir());

    // A new file is plain data: no execute bit, nothing for other users.
    const auto reply = test::replyTo(c, wx("@_ANL1", "NEU.TXT", "neu"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->header.status, "OK");
    EXPECT_EQ(modeOf(base() + "/@_ANL1/NEU.TXT"), 0640u);
}

TEST_F(HostileWritesE2E, NamesThatAreNoPlainFileNamesAreRefused) {
    Connection c = connect();
    for (const std::string name :
         {"A\r\nB.TXT", "C:X.TXT", "A*B", "A?B", "A\"B", "A<B", "A|B", "NAME.", "NAME ", "...", "A\\B"}) {
        SCOPED_TRACE(name);
        const int from = server_->mark();
        const auto reply = test::replyTo(c, wx("@_ANL1", name, "x"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header.status, "NO");
        EXPECT_TRUE(server_->waitForLine("Ungültiger Dateiname : ", 2000, from));
    }
    // The log shows a CR LF of a name as text, never as a line of its own.
    EXPECT_GE(server_->countLines("Ungültiger Dateiname : A<0D><0A>B.TXT"), 1);
}

// An installation started without a data directory keeps its data beside the program.
TEST(ProgramDirectoryE2E, TheServerProgramAndItsToolsCannotBeReplaced) {
    QTemporaryDir dir;
    const QString program = dir.path() + "/karstellserver";
    ASSERT_TRUE(QFile::copy(QStringLiteral(KARSTELL_SERVER_BIN), program));
    // The templates a new data directory is made from lie beside the program.
    const QString templates = QFileInfo(QStringLiteral(KARSTELL_SERVER_BIN)).absolutePath() + "/templates";
    QDir().mkpath(dir.path() + "/templates");
    for (const QString& name : QDir(templates).entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(templates + "/" + name, dir.path() + "/templates/" + name));
    }
    test::ServerProcess server(dir.path());
    server.setProgram(program, false);
    ASSERT_TRUE(server.start()) << server.lines().join('\n').toStdString();
    const QByteArray before = test::readFile(program);
    Connection c = test::connectTo(server);
    for (const std::string name : {"karstellserver", "KARSTELLSERVER", "karstell-admin", "karstell-data"}) {
        SCOPED_TRACE(name);
        const auto reply = test::replyTo(c, RequestFrame{"@_ANL0", "05.03.2024", "WX", name, "#!/bin/sh\n", {}, {}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header.status, "NO");
    }
    EXPECT_EQ(test::readFile(program), before);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/karstell-admin"));
    c.close();
    EXPECT_TRUE(server.stop());
}

class ConnectionLimitsE2E : public test::SharedServerTest<ConnectionLimitsE2E> {
protected:
    static void SetUpTestSuite() {
        test::writeDiary(test::makePlantDir(makeDataDir(), 1) + "/DATA32.TGB", 2024, 1, 1, 70);
        test::ServerProcess& server = prepareServer();
        server.setIniValue("TCP/IP", "BlockTimeout", "1");
        server.setIniValue("TCP/IP", "AnmeldeVerzoegerungMs", "20");
        // Failed logins after the first of an address are logged in a summary per second.
        server.setIniValue("TCP/IP", "AnmeldeProtokollSekunden", "1");
        startServer();
    }
    void SetUp() override {
        ASSERT_TRUE(server_);
        ASSERT_TRUE(waitForClosedConnections()) << "connections of the previous test are still open";
    }
    static RequestFrame day(const std::string& date) { return RequestFrame{"@_ANL1", date, "DR", {}, {}, {}, {}}; }
};

TEST_F(ConnectionLimitsE2E, RepliesThatAreNeverReadDoNotGrowTheServer) {
    std::string error;
    const int fd = client::connectTcp("127.0.0.1", server_->port(), 5000, &error);
    ASSERT_GE(fd, 0) << error;
    // 10,000 month reads (58 KB of reply each), one at a time as a workstation sends them,
    // without reading a byte of the replies.
    const std::string rx = client::buildFrame(RequestFrame{"@_ANL1", "01.01.2024", "RX", {}, {}, {}, {}});
    int sent = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    while (sent < 10000 && sinceProgress.elapsed() < 1500) {
        const ssize_t n = ::send(fd, rx.data(), rx.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(rx.size())) {
            ++sent;
            sinceProgress.restart();
            // The server's log lines are read meanwhile: a full pipe would stop the server.
            if (sent % 50 == 0) server_->lines();
            QThread::usleep(200);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            server_->lines();
            QThread::msleep(10);
        } else {
            break;  // a partial send: the server stopped taking requests
        }
    }
    // The largest size while the server works through what it took.
    qint64 rss = 0;
    for (int i = 0; i < 30; ++i) {
        server_->lines();
        rss = std::max(rss, server_->residentKiB());
        QThread::msleep(100);
    }
    ASSERT_GT(rss, 0);
    EXPECT_LT(rss, 100 * 1024) << "KiB, " << sent << " requests sent";
    // The server goes on serving everybody else.
    Connection other = connect();
    EXPECT_TRUE(test::replyTo(other, day("05.01.2024")));
    ::close(fd);
}

TEST_F(ConnectionLimitsE2E, HalfAFrameFreesItsSlotAndIdleStationsKeepTheirs) {
    std::vector<Connection> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(connect());
    Connection stuck = connect();
    // A fifth is turned away while four are connected.
    Connection fifth;
    std::string error;
    const int turnedAway = server_->mark();
    EXPECT_FALSE(fifth.open("127.0.0.1", server_->port(), 5000, &error));
    EXPECT_TRUE(server_->waitForLine("PC beendet Verbindung:", 3000, turnedAway));

    const int from = server_->mark();
    const std::string frame = client::buildFrame(day("05.01.2024"));
    ASSERT_TRUE(stuck.sendBytes(frame.substr(0, 40), &error));
    EXPECT_TRUE(stuck.waitForClose(5000));
    EXPECT_TRUE(server_->waitForLine(" s vollständig. Verbindung wird getrennt.", 2000, from));

    // Idle stations are still served, and a new one finds a free slot.
    QThread::msleep(1200);
    for (Connection& c : idle) EXPECT_TRUE(test::replyTo(c, day("05.01.2024")));
    EXPECT_TRUE(fifth.open("127.0.0.1", server_->port(), 5000, &error)) << error;
}

TEST_F(ConnectionLimitsE2E, PasswordGuessingIsSlowedDownAndEnded) {
    Connection c = connect();
    const int from = server_->mark();
    std::vector<qint64> took;
    for (int i = 0; i < 10; ++i) {
        const auto login =
            client::loginRequest("@_ANL1", "05.01.2024", "Meier", "RATEN" + std::to_string(i), std::nullopt);
        ASSERT_TRUE(login);
        QElapsedTimer t;
        t.start();
        const auto reply = test::replyTo(c, *login, 10000);
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->header.status, "NO");
        took.push_back(t.elapsed());
    }
    // From the fourth attempt on each answer is held: 20, 40, 80 ... ms here.
    for (int i = 3; i < 10; ++i) EXPECT_GE(took[static_cast<std::size_t>(i)], 15LL << (i - 3)) << i;
    EXPECT_TRUE(c.waitForClose(3000));
    EXPECT_TRUE(server_->waitForLine("10 fehlgeschlagene Anmeldungen. Verbindung wird getrennt.", 2000, from));
}

TEST_F(ConnectionLimitsE2E, DayWithANonFiniteOrHugeValueIsRefusedLikeABadChecksum) {
    Connection c = connect();
    const auto before = test::replyTo(c, day("06.01.2024"));
    ASSERT_TRUE(before && before->ok());
    const DiaryRecord original = *client::decodeDayRecord(*before);
    const struct {
        int index;
        double value;
    } cases[] = {{5, std::numeric_limits<double>::quiet_NaN()},
                 {6, std::numeric_limits<double>::infinity()},
                 {7, 1e12},
                 {250, -2e15}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.index);
        DiaryRecord record = original;
        record[k.index] = k.value;
        const std::string block = client::encodeDayRecord(record);
        const int from = server_->mark();
        std::string error;
        ASSERT_TRUE(c.send(RequestFrame{"@_ANL1", "06.01.2024", "DW", {}, block, {}, {}}, &error));
        EXPECT_TRUE(server_->waitForLine("Echtdaten : unzulässiger Wert bei Index " + QString::number(k.index) + " !",
                                         2000, from));
        // No answer: the next reply is the day read's.
        const auto after = test::replyTo(c, day("06.01.2024"));
        ASSERT_TRUE(after && after->ok());
        EXPECT_EQ(after->header.command, "DR");
        EXPECT_TRUE(after->checksumOk());
        EXPECT_DOUBLE_EQ((*client::decodeDayRecord(*after))[k.index], original[k.index]);
    }
}

TEST_F(ConnectionLimitsE2E, WorkstationTextCannotForgeALogLine) {
    Connection c = connect();
    const std::string forged = "2099.01.01, 00:00:00 > PC 10.0.0.1/1 schreibt -> @_ANL1 : 01.01.2099";
    const auto login = client::loginRequest("@_ANL1", "05.01.2024", "x\r\n" + forged, "A1", std::nullopt);
    ASSERT_TRUE(login);
    const int from = server_->mark();
    ASSERT_TRUE(test::replyTo(c, *login));
    EXPECT_TRUE(server_->waitForLine("x<0D><0A>2099.01.01", 5000, from));
    for (qsizetype i = from; i < server_->lines().size(); ++i) {
        EXPECT_FALSE(server_->lines().at(i).startsWith("2099.01.01")) << server_->lines().at(i).toStdString();
    }
}

}  // namespace
}  // namespace karstell
