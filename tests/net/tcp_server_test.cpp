#include "net/tcp_server.h"

#include "net/fake_session.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A workstation that sends month reads but does not read the replies: what the system does
// not take waits in the connection's queue, reading stops above the bound, and once the
// workstation reads, every reply arrives whole and the connection serves again.
TEST(TcpServerTest, RepliesQueuedForASlowReaderArriveWholeAndTheConnectionGoesOn) {
    test::TestEnv env;
    test::writeDiary(env.makePlantDir(1) + "/DATA32.TGB", 2024, 1, 1, 70);
    TcpServer server(env.ctx);
    ASSERT_TRUE(server.start(0));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.listeningPort());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const auto pump = [](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    std::string received;
    const auto readAll = [&] {
        char chunk[65536];
        for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
            received.append(chunk, static_cast<std::size_t>(n));
    };
    QElapsedTimer t;
    t.start();
    while (received.size() < 19 && t.elapsed() < 5000) {
        pump(5);
        readAll();
    }
    ASSERT_EQ(received, "Welcome to TcpSrv\r\n");
    received.clear();

    // One request per read of the server, far more replies than the socket buffers hold.
    const std::string month = test::requestBytes("@_ANL1", "01.02.2024", "RX");
    int sent = 0;
    for (; sent < 150; ++sent) {
        if (::send(fd, month.data(), month.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(month.size())) break;
        pump(2);
    }
    ASSERT_GT(sent, 20);
    EXPECT_GT(server.client(0)->bytesToWrite(), TTcpSrvClient::kPauseReadingAbove);
    EXPECT_TRUE(server.client(0)->readingPaused());

    // Now the workstation reads: whole replies, one after the other.
    const std::size_t replySize = frame::kHeaderSize + 29 * 2024;
    t.restart();
    std::size_t lastSize = 0;
    int quietTurns = 0;
    while (t.elapsed() < 10000 && quietTurns < 5) {
        pump(5);
        readAll();
        const bool quiet = received.size() == lastSize && server.client(0)->bytesToWrite() == 0;
        quietTurns = quiet ? quietTurns + 1 : 0;
        lastSize = received.size();
    }
    ASSERT_EQ(received.size() % replySize, 0u);
    const std::size_t replies = received.size() / replySize;
    EXPECT_GE(replies, 20u);
    EXPECT_LE(replies, static_cast<std::size_t>(sent));
    const std::string first = received.substr(0, replySize);
    EXPECT_EQ(readTextField(reinterpret_cast<const std::uint8_t*>(first.data()), frame::kLength), "00058696");
    for (std::size_t i = 1; i < replies; ++i) {
        ASSERT_EQ(received.compare(i * replySize, replySize, first), 0) << "reply " << i;
    }

    // Reading goes on.
    received.clear();
    const std::string day = test::requestBytes("@_ANL1", "05.03.2024", "DR");
    ASSERT_EQ(::send(fd, day.data(), day.size(), MSG_NOSIGNAL), static_cast<ssize_t>(day.size()));
    t.restart();
    while (received.size() < frame::kHeaderSize + 2024 && t.elapsed() < 5000) {
        pump(5);
        readAll();
    }
    ASSERT_EQ(received.size(), frame::kHeaderSize + 2024);
    EXPECT_EQ(readTextField(reinterpret_cast<const std::uint8_t*>(received.data()), frame::kName), "64");
    EXPECT_FALSE(server.client(0)->readingPaused());
    ::close(fd);
}

}  // namespace
}  // namespace karstell
