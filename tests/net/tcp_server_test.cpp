#include "net/tcp_server.h"

#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace karstell {
namespace {

int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

// A workstation that loses power never closes its connection: the server's side has to
// probe it, and give up on unacknowledged replies within the same time.
TEST(TcpServerTest, AcceptedConnectionsProbeTheirPeerAsConfigured) {
    test::TestEnv env;
    env.config.keepAliveIdle = 7;
    env.config.keepAliveInterval = 2;
    env.config.keepAliveProbes = 4;
    TcpServer server(env.ctx);
    ASSERT_TRUE(server.start(0));
    QTcpSocket peer;
    peer.connectToHost(QStringLiteral("127.0.0.1"), server.listeningPort());
    QElapsedTimer t;
    t.start();
    while (server.clientCount() < 1 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(server.clientCount(), 1);

    const int fd = static_cast<int>(server.client(0)->descriptor());
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 7);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 4);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), (7 + 2 * 4) * 1000);
}

TEST(TcpServerTest, LoginDelayGrowsFromTheFourthAttemptAndIsCapped) {
    struct Session : ClientSession {
        QString peerAddr() const override { return {}; }
        QString peerPort() const override { return {}; }
        void send(const QByteArray&) override {}
    } s;
    const int expected[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    for (int failed = 0; failed < 11; ++failed) {
        s.FailedLogins = failed;
        EXPECT_EQ(s.loginDelayMs(1000), expected[failed]) << failed;
    }
    s.FailedLogins = 60;
    EXPECT_EQ(s.loginDelayMs(1000), 30000);
}

}  // namespace
}  // namespace karstell
