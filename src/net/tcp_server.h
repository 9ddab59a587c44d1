// The workstation transport: the listening TCP sockets (all IPv4 interfaces, or the
// addresses of [TCP/IP] Adresse), one TTcpSrvClient per accepted connection, the greeting
// banner, the client limit and the login throttle.
// Everything runs on the event-loop thread; handlers run to completion.
//
// The connections are plain non-blocking sockets watched by socket notifiers: a request is
// read from the descriptor straight into the connection's frame assembler, and a reply
// goes to the system with one send, so a day read costs the wake-up, one read and one send
// on the transport's side. Only what the system does not take at once is queued.
#pragma once

#include "base/server_context.h"
#include "base/tdatetime.h"
#include "net/client_session.h"
#include "net/login_throttle.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QHostAddress;
class QTcpServer;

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

    // Takes over the accepted socket `descriptor` (made non-blocking here; closed with the
    // connection).
    TTcpSrvClient(int descriptor, int clientNo, TDateTime connectedAt, QObject* parent);
    ~TTcpSrvClient() override;

    int descriptor() const { return fd_; }
    // Open and not closing: requests are read and replies sent.
    bool isConnected() const { return state_ == State::Connected; }
    // The descriptor is still open (connected, or closing after the queued replies).
    bool isOpen() const { return fd_ >= 0; }
    QString peerAddr() const override { return peerAddr_; }
    QString peerPort() const override { return peerPort_; }
    // Hands the bytes to the system at once; what it does not take is queued and sent when
    // the socket can take more. Never waits. Above kDropAbove queued bytes outputOverflow().
    void send(const QByteArray& bytes) override;
    // Header and data with one sendmsg, without putting them together first.
    void sendParts(QByteArrayView head, QByteArrayView body) override;
    void drop() override;
    // Sends what is queued, then closes.
    void closeGracefully();
    // Closes at once; queued bytes are dropped. disconnected() is emitted before it returns.
    void abort();
    // Bytes queued and not yet taken by the system.
    qint64 bytesToWrite() const { return queued_; }

    // One read of at most `size` bytes into `buffer`: the bytes read (> 0); 0 when nothing is
    // there right now; -1 when the connection has ended (by the peer, or failed: then
    // failed() was emitted first). The caller stops reading on -1.
    qint64 receive(std::uint8_t* buffer, std::size_t size);
    // Reads and drops what arrives (a connection turned away or closing).
    void discardInput();
    // Whether the readiness of new bytes is watched.
    void setReadNotification(bool on);

    // Requests are read only while neither too many replies wait nor a login is held.
    bool readingPaused() const { return loginHold_ || outputPaused_; }
    bool outputPaused_ = false;
    bool loginHold_ = false;
    // A started header or data block must complete before this fires; the idle timer
    // (optional) fires after a time without any bytes from the workstation.
    QTimer* frameTimer = nullptr;
    QTimer* idleTimer = nullptr;
    // Runs from the connect until the first complete request: a connection that never
    // sends one gives its slot back.
    QTimer* firstRequestTimer = nullptr;
    // Monotonic milliseconds of the connect or, later, of the last complete request: how
    // long the station has been idle when a newcomer needs its slot.
    qint64 lastRequestMs = 0;

    // Called when bytes are waiting to be read (directly from the socket notifier: every
    // request passes here).
    std::function<void()> onReadable;

signals:
    // Part of the queue was taken by the system.
    void bytesWritten();
    // The connection is closed; emitted once.
    void disconnected();
    // A socket error other than the peer closing; the text names it. The connection is
    // closed right after (the receiver may close it first).
    void failed(const QString& text);
    void outputOverflow();

private:
    enum class State { Connected, Closing, Closed };
    void flushQueue();
    void closeNow();
    // Handles the failure of a send or receive with `error` (errno); true when the
    // connection ended.
    bool endOnError(int error);

    int fd_ = -1;
    State state_ = State::Connected;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    // Replies not yet taken by the system; the first one from queueOffset_ on.
    std::deque<QByteArray> queue_;
    qsizetype queueOffset_ = 0;
    qint64 queued_ = 0;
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

    // Starts listening on the configured addresses (all IPv4 interfaces when none is
    // set). A failure (port in use, no permission, an address that is no address) is
    // logged and returns false; what could be bound listens nevertheless.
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
    // Failed logins of all connections; the login command counts them here.
    LoginThrottle& loginThrottle() { return throttle_; }

signals:
    void clientCountChanged(int count);

private:
    void WSocketServer1ClientConnect(qintptr descriptor);
    void WSocketServer1ClientDisconnect(TTcpSrvClient* client);
    void ClientDataAvailable(TTcpSrvClient* client);
    // Runs the complete request of the connection; false when reading has to pause.
    bool runRequest(TTcpSrvClient* client);
    void afterReplies(TTcpSrvClient* client);
    void configureSocket(TTcpSrvClient* client);
    void dropClient(TTcpSrvClient* client, const QString& why);
    // All slots taken: drops the station idle longest when it has been idle long enough.
    bool makeRoomFor(TTcpSrvClient* newcomer);
    // A "PP" waits while the throttle holds its peer or user name; false when it is held.
    bool loginMayRun(TTcpSrvClient* client);
    void logLoginSummaries();
    // After a request has run: its time, and the throttle's summary lines under way.
    void afterRequest(TTcpSrvClient* client);
    bool listenOn(const QHostAddress& address, quint16 port);

    ServerContext& ctx_;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::vector<TTcpSrvClient*> clients_;
    int connectionCounter_ = 0;
    LoginThrottle throttle_;
    QTimer summaryTimer_;
};

}  // namespace karstell
