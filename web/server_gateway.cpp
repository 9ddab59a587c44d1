#include "server_gateway.h"

#include <cstdio>

namespace karstell::web {

TcpGateway::TcpGateway(std::string host, std::uint16_t port, int timeoutMs, int idleCloseMs, QObject* parent)
    : QObject(parent), host_(std::move(host)), port_(port), timeoutMs_(timeoutMs) {
    idle_.setSingleShot(true);
    idle_.setInterval(idleCloseMs);
    connect(&idle_, &QTimer::timeout, this, [this] { connection_.close(); });
}

GatewayReply TcpGateway::request(const client::RequestFrame& request) {
    bool retry = false;
    GatewayReply reply = attempt(request, &retry);
    // A connection the server closed meanwhile (stop, restart) is opened once more.
    if (retry) reply = attempt(request, &retry);
    if (connection_.isOpen()) idle_.start();
    return reply;
}

GatewayReply TcpGateway::attempt(const client::RequestFrame& request, bool* retry) {
    GatewayReply reply;
    const bool wasOpen = connection_.isOpen();
    *retry = false;
    if (!wasOpen) {
        if (!connection_.open(host_, port_, timeoutMs_, &reply.error)) {
            const bool busy = connection_.greeting().find("too many clients") != std::string::npos;
            reply.failure = busy ? GatewayFailure::Busy : GatewayFailure::Unreachable;
            return reply;
        }
        ++generation_;
    }
    if (!connection_.send(request, &reply.error)) {
        connection_.close();
        *retry = wasOpen;
        reply.failure = GatewayFailure::NoReply;
        return reply;
    }
    // Change notices and broadcasts pushed meanwhile are of no use here.
    for (;;) {
        auto frame = connection_.readFrame(timeoutMs_, &reply.error);
        if (!frame) {
            connection_.close();
            // A connection that was idle for a while may have been closed by the server; a
            // request that timed out is not sent again (that would double the wait).
            *retry = wasOpen && reply.error.find("timed out") == std::string::npos;
            reply.failure = GatewayFailure::NoReply;
            return reply;
        }
        if (client::isPushed(*frame)) continue;
        if (!frame->markersOk() || !frame->checksumOk()) {
            connection_.close();
            reply.error = "broken reply frame";
            reply.failure = GatewayFailure::NoReply;
            return reply;
        }
        reply.frame = std::move(frame);
        return reply;
    }
}

}  // namespace karstell::web
