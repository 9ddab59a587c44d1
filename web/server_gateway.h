// The way of karstell-web to the diary server: one workstation connection, opened when a
// page needs data and closed after a while without use, so that it holds one of the
// server's few workstation slots only while somebody looks. Every request has a time
// limit; nothing waits longer than that.
#pragma once

#include "karstell_client.h"

#include <QObject>
#include <QTimer>

#include <optional>
#include <string>

namespace karstell::web {

enum class GatewayFailure {
    None,
    Busy,         // the server turned the connection away: all workstation slots taken
    Unreachable,  // no connection (server down, wrong address)
    NoReply,      // connected, but no usable reply in time
};

struct GatewayReply {
    std::optional<client::Frame> frame;  // set when failure is None
    GatewayFailure failure = GatewayFailure::None;
    std::string error;  // for the log
    bool ok() const { return failure == GatewayFailure::None && frame.has_value(); }
};

// One request, one reply. Implementations: the TCP connection below, and scripted replies
// in the tests.
class ServerGateway {
public:
    virtual ~ServerGateway() = default;
    virtual GatewayReply request(const client::RequestFrame& request) = 0;
    // Counts up whenever the connection was opened anew, so that what was learnt on the old
    // one (definitions) is fetched again.
    virtual int generation() const = 0;
};

class TcpGateway final : public QObject, public ServerGateway {
public:
    TcpGateway(std::string host, std::uint16_t port, int timeoutMs, int idleCloseMs, QObject* parent = nullptr);

    GatewayReply request(const client::RequestFrame& request) override;
    int generation() const override { return generation_; }
    bool isOpen() const { return connection_.isOpen(); }

private:
    GatewayReply attempt(const client::RequestFrame& request, bool* retry);

    std::string host_;
    std::uint16_t port_;
    int timeoutMs_;
    client::Connection connection_;
    QTimer idle_;
    int generation_ = 0;
};

}  // namespace karstell::web
