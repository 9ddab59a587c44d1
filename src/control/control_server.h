// The local administration channel: a Unix socket DIR/karstellserver.sock that only the
// server's own user (or root) may use. Each connection sends requests, one JSON object per
// line (control_protocol.h). Nothing of this is reachable over TCP.
//
// The read slot only parses: a quick command is answered at once, a job (AdminCommands::
// jobKind) is handed to the JobRunner and starts from the event loop, never inside the
// socket's delivery. While a job runs, every connection is still accepted and answered; a
// second job gets the busy answer at once. A request runs to completion before the next one
// of the same connection is read; a job streams progress events before its result, and its
// end is logged with its outcome.
//
// ServerApp creates it after the single-instance lock is held, so a socket file left by a
// killed server can be replaced at start.
#pragma once

#include "base/job_runner.h"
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
    // The job slot the channel's jobs run in.
    JobRunner& jobs() { return jobs_; }

    // The uid a peer must have: the server's own, or root.
    static bool peerAllowed(unsigned peerUid, unsigned ownUid) { return peerUid == ownUid || peerUid == 0; }

private:
    struct Connection;
    void onNewConnection();
    void onReadyRead(Connection* connection);
    // Queues the job of the request for the connection; the busy answer when the slot is taken.
    void submitJob(Connection* connection, const QJsonObject& request);
    void runJob(Connection* connection, const QJsonObject& request);
    bool alive(const Connection* connection) const;
    void send(Connection* connection, const QJsonObject& event);
    void followLine(const QString& line);
    void closeConnection(Connection* connection);

    AdminCommands commands_;
    ServerContext& ctx_;
    JobRunner jobs_;
    std::unique_ptr<QLocalServer> server_;
    QString path_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace karstell
