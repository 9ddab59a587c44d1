// The local administration channel: a Unix socket DIR/karstellserver.sock that only the
// server's own user (or root) may use. Each connection sends requests, one JSON object per
// line (control_protocol.h); a request runs to completion before the next one of the same
// connection is read, and long runs stream progress events before their result. Nothing of
// this is reachable over TCP.
//
// ServerApp creates it after the single-instance lock is held, so a socket file left by a
// killed server can be replaced at start.
#pragma once

#include "control/admin_commands.h"
#include "control/control_protocol.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace karstell {

class ControlServer : public QObject {
    Q_OBJECT
public:
    ControlServer(AdminDeps deps, QObject* parent = nullptr);
    ~ControlServer() override;

    // Replaces a stale socket file and listens; a failure is logged and the server runs on
    // without the channel.
    bool start();
    QString socketPath() const { return path_; }
    bool isListening() const;

    // The uid a peer must have: the server's own, or root.
    static bool peerAllowed(unsigned peerUid, unsigned ownUid) { return peerUid == ownUid || peerUid == 0; }

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(Connection* connection);
    void send(Connection* connection, const QJsonObject& event);
    void followLine(const QString& line);
    void closeConnection(Connection* connection);

    AdminCommands commands_;
    ServerContext& ctx_;
    std::unique_ptr<QLocalServer> server_;
    QString path_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace karstell
