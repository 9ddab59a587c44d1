// The gateway's connection to the server: a server that turns it away, one that does not
// answer and one that is not there each end the request with their own reason, in time.
#include "server_gateway.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace karstell::web {
namespace {

// A listening socket on a free local port; accept() hands the connection to `serve`.
class FakeServer {
public:
    FakeServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~FakeServer() {
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    // Accepts one connection, sends `greeting`, then keeps it open for `holdMs`.
    void acceptOne(std::string greeting, int holdMs) {
        thread_ = std::thread([this, greeting, holdMs] {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            (void)!::write(c, greeting.data(), greeting.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            ::close(c);
        });
    }
    std::uint16_t port = 0;

private:
    int fd_ = -1;
    std::thread thread_;
};

client::RequestFrame dayRequest() { return client::RequestFrame{"@_ANL1", "01.03.2025", "DR", {}, {}, {}, {}}; }

TEST(ServerGateway, EachFailureHasItsReasonAndNothingWaitsLongerThanTheLimit) {
    struct Case {
        const char* what;
        const char* greeting;  // nullptr: nobody listens
        GatewayFailure expected;
    };
    const Case cases[] = {
        {"all slots taken", "Sorry, too many clients\r\n", GatewayFailure::Busy},
        {"connected, never answers", "Welcome to TcpSrv\r\n", GatewayFailure::NoReply},
        {"nobody listens", nullptr, GatewayFailure::Unreachable},
    };
    for (const Case& c : cases) {
        std::uint16_t port = 0;
        {
            FakeServer probe;
            port = probe.port;
        }
        FakeServer server;
        if (c.greeting) {
            port = server.port;
            server.acceptOne(c.greeting, 800);
        }
        TcpGateway gateway("127.0.0.1", port, 300, 60000);
        const auto start = std::chrono::steady_clock::now();
        const GatewayReply reply = gateway.request(dayRequest());
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(reply.failure, c.expected) << c.what << ": " << reply.error;
        EXPECT_FALSE(reply.frame.has_value()) << c.what;
        EXPECT_FALSE(gateway.isOpen()) << c.what;
        // The limit is 300 ms; a generous margin for a busy machine.
        EXPECT_LT(elapsed, std::chrono::seconds(3)) << c.what;
    }
}

}  // namespace
}  // namespace karstell::web
