// The workstation transport: one listening TCP socket on all interfaces, one
// TTcpSrvClient per accepted connection, the greeting banner and the client limit.
// Everything runs on the event-loop thread; handlers run to completion.
#pragma once

#include "base/server_context.h"
#include "base/tdatetime.h"
#include "net/client_session.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace karstell {

class ServerContext;
class TcpServer;
class Dispatcher;

// One connected workstation. Beyond the socket it keeps what the protocol remembers of the
// connection (ClientSession): its number, when it connected, the receive state and the
// plant and day it last worked on.
class TTcpSrvClient : public QObject, public ClientSession {
    Q_OBJECT
public:
    // Replies waiting for a peer that does not read: above the first bound no further
    // request is read from it until they have drained; above the second it is dropped.
    static constexpr qint64 kPauseReadingAbove = 256 * 1024;
    static constexpr qint64 kDropAbove = 4 * 1024 * 1024;
    // What the socket layer may hold of a connection's requests before we read them.
    static constexpr qint64 kReadBufferSize = 64 * 1024;

    TTcpSrvClient(QTcpSocket* socket, int clientNo, TDateTime connectedAt, QObject* parent);
    ~TTcpSrvClient() override;

    QTcpSocket* socket() const { return socket_; }
    QString peerAddr() const override { return peerAddr_; }
    QString peerPort() const override { return peerPort_; }
    // Queues the bytes and hands what the socket takes to the system at once; the rest is
    // sent asynchronously. Never waits. Above kDropAbove queued bytes outputOverflow().
    void send(const QByteArray& bytes) override;
    void drop() override;
    // Sends what is queued, then closes.
    void closeGracefully();

    // Requests are read only while neither too many replies wait nor a login is held.
    bool readingPaused() const { return loginHold_ || outputPaused_; }
    bool outputPaused_ = false;
    bool loginHold_ = false;
    // A started header or data block must complete before this fires; the idle timer
    // (optional) fires after a time without any bytes from the workstation.
    QTimer* frameTimer = nullptr;
    QTimer* idleTimer = nullptr;

signals:
    void outputOverflow();

private:
    QTcpSocket* socket_;
    QString peerAddr_;
    QString peerPort_;
};

// Registers the reading, writing and login commands and is the context's Workstations
// while it lives.
class TcpServer : public QObject, public Workstations {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 4;
    static constexpr int kListenBacklog = 5;

    explicit TcpServer(ServerContext& ctx, QObject* parent = nullptr);
    ~TcpServer() override;

    // Starts listening on all interfaces. A failure (port in use, no permission) is
    // logged; the server runs on without accepting connections.
    bool start(quint16 port);
    bool isListening() const;
    quint16 listeningPort() const;

    int clientCount() const { return static_cast<int>(clients_.size()); }
    int count() const override { return clientCount(); }
    void broadcast(const QString& text, int kind) override;
    void recordNotice(const QString& text, int plant, TDateTime day) override;
    // The connections as the broadcasts see them.
    std::vector<ClientSession*> sessions() const;
    TTcpSrvClient* client(int index) const { return clients_.at(static_cast<std::size_t>(index)); }
    // The connection counter behind ClientNo; the first activation sets it to 0.
    void resetConnectionCounter() { connectionCounter_ = 0; }
    // The command table; command modules register their handlers here.
    Dispatcher& dispatcher() { return *dispatcher_; }

signals:
    void clientCountChanged(int count);

private:
    void WSocketServer1ClientConnect();
    void WSocketServer1ClientDisconnect(TTcpSrvClient* client);
    void ClientDataAvailable(TTcpSrvClient* client);
    // Runs the complete request of the connection; false when reading has to pause.
    bool runRequest(TTcpSrvClient* client);
    void afterReplies(TTcpSrvClient* client);
    void configureSocket(TTcpSrvClient* client);
    void dropClient(TTcpSrvClient* client, const QString& why);

    ServerContext& ctx_;
    std::unique_ptr<QTcpServer> server_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::vector<TTcpSrvClient*> clients_;
    int connectionCounter_ = 0;
};

}  // namespace karstell
