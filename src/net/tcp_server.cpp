/*
 * Accepts workstation TCP connections and moves requests from non-blocking sockets into each
 * connection's frame assembler and on to the dispatcher. The listener hands each accepted
 * descriptor to WSocketServer1ClientConnect, which wraps it in a TTcpSrvClient, sets socket
 * options and timers, and sends the banner or the busy banner. The read notifier calls
 * ClientDataAvailable, which reads chunks, feeds the assembler and runs each complete request
 * through runRequest, where the login throttle may hold it. Bytes the system does not take are
 * queued and drained by the write notifier, while a large backlog pauses reading until
 * bytesWritten shows it drained.
 */
#include "net/tcp_server.h"

#include "base/cp1252.h"
#include "base/server_context.h"
#include "net/broadcasts.h"
#include "net/dispatcher.h"
#include "net/frame_format.h"
#include "net/read_commands.h"
#include "net/write_commands.h"

#include <QEvent>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace karstell {
namespace {

const QByteArray kBanner = QByteArrayLiteral("Welcome to TcpSrv\r\n");
const QByteArray kBannerBusy = QByteArrayLiteral("Sorry, too many clients\r\n");

// "hh:nn:ss" of a duration; wraps after 24 hours like a time of day.
QString formatDuration(TDateTime duration) {
    // A negative difference, for example from a clock set back, is shown as 00:00:00.
    if (duration < 0) duration = 0;
    return formatDateTime(QStringLiteral("hh:nn:ss"), duration);
}

// The listening socket; each accepted connection is handed over as its bare descriptor.
class Listener : public QTcpServer {
public:
    std::function<void(qintptr)> accepted;

protected:
    // Without a callback the descriptor is closed here, so an accepted socket is never left open
    // unowned.
    void incomingConnection(qintptr descriptor) override {
        if (accepted) {
            accepted(descriptor);
        } else {
            ::close(static_cast<int>(descriptor));
        }
    }
};

// A notifier that calls its function directly: every request of a workstation starts
// here, and the signal machinery would cost more than reading the request.
class CallingNotifier : public QSocketNotifier {
public:
    CallingNotifier(int fd, Type type, QObject* parent, std::function<void()> call)
        : QSocketNotifier(fd, type, parent), call_(std::move(call)) {}

protected:
    // Only socket activity goes to the stored function and is marked handled, so the base class's
    // handling of it is skipped. Every other event goes to the base class.
    bool event(QEvent* e) override {
        if (e->type() != QEvent::SockAct) return QSocketNotifier::event(e);
        call_();
        return true;
    }

private:
    std::function<void()> call_;
};

// A steady clock does not jump when the wall clock is set, so idle times and throttle waits
// computed from it stay correct.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The peer closed or reset the connection: its end, not a fault.
bool peerEnded(int error) { return error == ECONNRESET || error == EPIPE || error == ENOTCONN; }

}  // namespace

TTcpSrvClient::TTcpSrvClient(int descriptor, int clientNo, TDateTime connectedAt, QObject* parent)
    : QObject(parent), fd_(descriptor) {
    ClientNo = clientNo;
    ConnectedAt = connectedAt;
    const int flags = ::fcntl(fd_, F_GETFL, 0);
    // Non-blocking mode makes recv and send return EAGAIN instead of stopping the event loop. The
    // flags are only changed when the bit is missing.
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    // When getpeername fails, peerAddr_ and peerPort_ stay empty.
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
        QHostAddress addr(reinterpret_cast<const sockaddr*>(&peer));
        bool mapped = false;
        const quint32 v4 = addr.toIPv4Address(&mapped);
        // An IPv4-mapped IPv6 peer is shown in its plain IPv4 form.
        if (mapped) addr = QHostAddress(v4);
        peerAddr_ = addr.toString();
        // The port sits in the structure of the address family and is converted from network byte
        // order.
        const quint16 port = peer.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port)
                                                        : ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
        peerPort_ = QString::number(port);
    }
    // onReadable is assigned later by TcpServer, and until then readiness is ignored.
    readNotifier_ = new CallingNotifier(fd_, QSocketNotifier::Read, this, [this] {
        if (onReadable) onReadable();
    });
    writeNotifier_ = new CallingNotifier(fd_, QSocketNotifier::Write, this, [this] { flushQueue(); });
    // A writable socket is ready almost all the time, so this notifier is switched on only while
    // queue_ holds bytes.
    writeNotifier_->setEnabled(false);
}

TTcpSrvClient::~TTcpSrvClient() {
    // After closeNow the descriptor and notifiers are already off.
    if (fd_ < 0) return;
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    ::close(fd_);
}

void TTcpSrvClient::send(const QByteArray& bytes) { sendParts(QByteArrayView(bytes), QByteArrayView()); }

void TTcpSrvClient::sendParts(QByteArrayView head, QByteArrayView body) {
    const qsizetype total = head.size() + body.size();
    // Once closing or closed, new replies are silently ignored, and so is an empty send.
    if (state_ != State::Connected || total == 0) return;
    // A reply normally fits into the socket's send buffer: it goes to the system at once
    // (the workstation waits for it). Whatever the system does not take, and everything
    // while older bytes are still queued, waits in the queue.
    qsizetype done = 0;
    // A direct send is tried only on an empty queue, so new bytes can never overtake bytes still
    // waiting.
    if (queue_.empty()) {
        iovec parts[2] = {{const_cast<char*>(head.data()), static_cast<std::size_t>(head.size())},
                          {const_cast<char*>(body.data()), static_cast<std::size_t>(body.size())}};
        msghdr message{};
        message.msg_iov = parts;
        // With an empty body only the header entry is passed.
        message.msg_iovlen = body.isEmpty() ? 1 : 2;
        ssize_t n = 0;
        do {
            n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        // EAGAIN or a failed connection: the queue takes the rest, and its next send finds
        // the failure, after the command.
        if (n > 0) done = n;
        // Example: head 100 and body 200 bytes, and the system takes 120. Then done is 120, the
        // head is gone, and body.sliced(20) queues the remaining 180 bytes.
        if (done == total) return;
    }
    QByteArray rest;
    rest.reserve(total - done);
    if (done < head.size()) rest.append(head.sliced(done));
    rest.append(body.sliced(std::max<qsizetype>(0, done - head.size())));
    queued_ += rest.size();
    queue_.push_back(std::move(rest));
    writeNotifier_->setEnabled(true);
    // TcpServer reacts to outputOverflow by dropping the connection.
    if (queued_ > kDropAbove) emit outputOverflow();
}

// Sends the front entry from queueOffset_, so a partial send resumes where it stopped. EAGAIN
// waits for the next write notification. Any other error, or a return of 0 (treated like EPIPE),
// ends the connection.
void TTcpSrvClient::flushQueue() {
    while (!queue_.empty() && fd_ >= 0) {
        const QByteArray& front = queue_.front();
        const ssize_t n = ::send(fd_, front.constData() + queueOffset_,
                                 static_cast<std::size_t>(front.size() - queueOffset_), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            endOnError(n < 0 ? errno : EPIPE);
            return;
        }
        queueOffset_ += n;
        queued_ -= n;
        if (queueOffset_ == front.size()) {
            queue_.pop_front();
            queueOffset_ = 0;
        }
    }
    if (fd_ < 0) return;
    if (queue_.empty()) {
        writeNotifier_->setEnabled(false);
        // A graceful close waits here until the last queued byte has gone, and then completes.
        if (state_ == State::Closing) {
            closeNow();
            return;
        }
    }
    // TcpServer uses this to resume reading once the backlog has shrunk enough.
    emit bytesWritten();
}

qint64 TTcpSrvClient::receive(std::uint8_t* buffer, std::size_t size) {
    for (;;) {
        if (fd_ < 0) return -1;
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n > 0) return n;
        // A return of 0 is the peer's orderly shutdown and closes the connection without a failure
        // report.
        if (n == 0) {
            closeNow();
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        endOnError(errno);
        return -1;
    }
}

void TTcpSrvClient::discardInput() {
    std::array<std::uint8_t, 4096> sink;
    // The loop stops when nothing more is waiting (0) or the connection ends (-1); reading to the
    // end of the stream closes it.
    while (fd_ >= 0 && receive(sink.data(), sink.size()) > 0) {
    }
}

void TTcpSrvClient::setReadNotification(bool on) {
    // The notifier is touched only when the wanted state differs.
    if (fd_ >= 0 && readNotifier_->isEnabled() != on) readNotifier_->setEnabled(on);
}

bool TTcpSrvClient::endOnError(int error) {
    // Resets and similar peer endings close quietly, while other errors are reported through
    // failed() first. TcpServer's handler aborts, so fd_ is usually already -1 afterwards.
    if (!peerEnded(error)) {
        emit failed(qt_error_string(error));
        // The receiver normally aborts at once.
        if (fd_ < 0) return true;
    }
    closeNow();
    return true;
}

void TTcpSrvClient::drop() { closeGracefully(); }

void TTcpSrvClient::closeGracefully() {
    if (state_ != State::Connected) return;
    state_ = State::Closing;
    // With bytes still queued, the close is completed by flushQueue once they have drained.
    if (queue_.empty()) {
        // What the peer sent meanwhile is read first, so that closing does not reset the
        // connection before it has read the last reply.
        discardInput();
        closeNow();
    }
}

void TTcpSrvClient::abort() { closeNow(); }

void TTcpSrvClient::closeNow() {
    if (fd_ < 0) return;
    // The notifiers are disabled before close so they never watch a descriptor number the system
    // may reuse.
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    ::close(fd_);
    fd_ = -1;
    state_ = State::Closed;
    queue_.clear();
    queueOffset_ = 0;
    queued_ = 0;
    // Emitted last, after all state is reset; TcpServer then removes the client and schedules its
    // deletion.
    emit disconnected();
}

TcpServer::TcpServer(ServerContext& ctx, QObject* parent)
    : QObject(parent), ctx_(ctx), dispatcher_(std::make_unique<Dispatcher>(ctx)) {
    registerReadingCommands(*dispatcher_);
    // The writing commands get a function rather than a list, so they see the connections as they
    // are at the time of each call.
    registerWritingCommands(*dispatcher_, [this] { return sessions(); });
    ctx_.workstations = this;
    connect(&summaryTimer_, &QTimer::timeout, this, [this] { logLoginSummaries(); });
}

TcpServer::~TcpServer() {
    if (ctx_.workstations == this) ctx_.workstations = nullptr;
    // Disconnecting first keeps abort's disconnected() from reaching
    // WSocketServer1ClientDisconnect, which would erase from clients_ during this loop.
    for (TTcpSrvClient* c : clients_) {
        c->disconnect(this);
        c->abort();
        delete c;
    }
    clients_.clear();
}

bool TcpServer::listenOn(const QHostAddress& address, quint16 port) {
    auto listener = std::make_unique<Listener>();
    listener->accepted = [this](qintptr descriptor) { WSocketServer1ClientConnect(descriptor); };
    QTcpServer* server = listener.get();
    connect(server, &QTcpServer::acceptError, this, [this, server](QAbstractSocket::SocketError) {
        ctx_.log.LogLine(QStringLiteral("Server exception occured: QTcpServer: ") + server->errorString());
    });
    server->setListenBacklogSize(kListenBacklog);
    const bool ok = server->listen(address, port);
    if (!ok) {
        ctx_.log.LogLine(QStringLiteral("Server exception occured: QTcpServer: ") + server->errorString() +
                         QStringLiteral(" (Port ") + QString::number(port) + QStringLiteral(", Adresse ") +
                         address.toString() + QStringLiteral(")"));
    }
    // A failed listener is kept as well; isListening and listeningPort only consider the ones that
    // listen.
    servers_.push_back(std::move(listener));
    return ok;
}

bool TcpServer::start(quint16 port) {
    const ServerConfig& cfg = ctx_.config;
    LoginThrottle::Settings throttle;
    throttle.baseDelayMs = cfg.loginDelayMs;
    throttle.failuresPerSecond = cfg.loginFailuresPerSecond;
    throttle.summaryMs = static_cast<qint64>(cfg.loginSummarySeconds) * 1000;
    throttle_ = LoginThrottle(throttle);
    // The summary check runs at least every 5 s. Example: 60 summary seconds give 5000 ms, and 2
    // give 2000 ms.
    summaryTimer_.setInterval(std::min(5000, cfg.loginSummarySeconds * 1000));

    // Starting again replaces all earlier listeners.
    servers_.clear();
    bool ok = true;
    if (cfg.listenAddresses.isEmpty()) {
        ok = listenOn(QHostAddress(QHostAddress::AnyIPv4), port);
    } else {
        for (const QString& text : cfg.listenAddresses) {
            const QHostAddress address(text);
            if (address.isNull()) {
                ctx_.log.LogLine(QStringLiteral("[TCP/IP] Adresse : ") + text +
                                 QStringLiteral(" ist keine IP-Adresse."));
                ok = false;
                continue;
            }
            // listenOn is evaluated before `ok`, so every address is tried even after a failure.
            ok = listenOn(address, port) && ok;
        }
    }
    if (ok) return true;
    ctx_.log.LogLine(QStringLiteral("********** Der Server nimmt keine Verbindungen an: Port ") +
                     QString::number(port) + QStringLiteral(" ist nicht verfügbar. **********"));
    return false;
}

void TcpServer::broadcast(const QString& text, int kind) { SendBroadcast(ctx_, sessions(), text, kind); }

void TcpServer::recordNotice(const QString& text, int plant, TDateTime day) {
    SendRecordNotice(ctx_, sessions(), text, plant, day);
}

// Copies the pointers as their ClientSession base, and the list is only valid until connections
// change.
std::vector<ClientSession*> TcpServer::sessions() const { return {clients_.begin(), clients_.end()}; }

bool TcpServer::isListening() const {
    return std::any_of(servers_.begin(), servers_.end(), [](const auto& s) { return s->isListening(); });
}

quint16 TcpServer::listeningPort() const {
    // The port of the first listening socket, or 0 when none listens.
    for (const auto& s : servers_) {
        if (s->isListening()) return s->serverPort();
    }
    return 0;
}

void TcpServer::configureSocket(TTcpSrvClient* client) {
    // Workstations stay connected all day, mostly silent. A station that lost power never
    // says goodbye: keepalive probes find such a connection dead within about two minutes,
    // and the user timeout does the same while replies are still unacknowledged.
    const int fd = client->descriptor();
    if (fd >= 0) {
        const ServerConfig& cfg = ctx_.config;
        const int on = 1;
        const int idle = cfg.keepAliveIdle, interval = cfg.keepAliveInterval, probes = cfg.keepAliveProbes;
        // Example: idle 60, interval 10 and 6 probes give (60 + 10 × 6) × 1000 = 120000 ms.
        const unsigned userTimeout = static_cast<unsigned>(idle + interval * probes) * 1000U;
        // Replies go out at once, not collected into larger segments.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
    }

    // The frame timer always exists because ClientDataAvailable uses it unconditionally. The idle
    // and first-request timers exist only when their timeouts are above 0.
    client->frameTimer = new QTimer(client);
    client->frameTimer->setSingleShot(true);
    // The timers are children of the client, so they die with it and their lambdas cannot outlive
    // it.
    connect(client->frameTimer, &QTimer::timeout, this, [this, client] {
        dropClient(client, QStringLiteral(" : Block nicht innerhalb von ") + QString::number(ctx_.config.frameTimeout) +
                               QStringLiteral(" s vollständig."));
    });
    if (ctx_.config.idleTimeout > 0) {
        client->idleTimer = new QTimer(client);
        client->idleTimer->setSingleShot(true);
        client->idleTimer->setInterval(ctx_.config.idleTimeout * 1000);
        connect(client->idleTimer, &QTimer::timeout, this, [this, client] {
            dropClient(client, QStringLiteral(" : seit ") + QString::number(ctx_.config.idleTimeout) +
                                   QStringLiteral(" s keine Anfrage."));
        });
        // Restarted on each readable notification in ClientDataAvailable.
        client->idleTimer->start();
    }
    if (ctx_.config.firstRequestTimeout > 0) {
        client->firstRequestTimer = new QTimer(client);
        client->firstRequestTimer->setSingleShot(true);
        connect(client->firstRequestTimer, &QTimer::timeout, this, [this, client] {
            dropClient(client, QStringLiteral(" : innerhalb von ") + QString::number(ctx_.config.firstRequestTimeout) +
                                   QStringLiteral(" s nach dem Verbinden keine Anfrage."));
        });
        client->firstRequestTimer->start(ctx_.config.firstRequestTimeout * 1000);
    }
    connect(client, &TTcpSrvClient::outputOverflow, this, [this, client] {
        dropClient(client, QStringLiteral(" : ") + QString::number(client->bytesToWrite()) +
                               QStringLiteral(" Bytes Antworten werden nicht abgeholt."));
    });
    connect(client, &TTcpSrvClient::bytesWritten, this, [this, client] {
        // Reading resumes only once the queue is back to at most kPauseReadingAbove.
        // ClientDataAvailable then reads the requests that waited in the system's buffers while
        // the read notifier was off.
        if (client->outputPaused_ && client->bytesToWrite() <= TTcpSrvClient::kPauseReadingAbove) {
            client->outputPaused_ = false;
            ClientDataAvailable(client);
        }
    });
}

void TcpServer::dropClient(TTcpSrvClient* client, const QString& why) {
    // A connection already closed is neither logged nor closed again.
    if (!client->isOpen()) return;
    ctx_.log.LogLine(QString::number(client->ClientNo) + QStringLiteral(" : PC ") + client->peerAddr() + '/' +
                     client->peerPort() + why + QStringLiteral(" Verbindung wird getrennt."));
    // The timers are stopped so none fires again for a connection on its way out.
    if (client->frameTimer) client->frameTimer->stop();
    if (client->idleTimer) client->idleTimer->stop();
    if (client->firstRequestTimer) client->firstRequestTimer->stop();
    client->abort();
}

// Candidates are connected stations that have no login held and are not in the middle of a frame.
// Among them the one with the oldest lastRequestMs is chosen, and it is dropped only if that age
// reaches evictIdleAfter seconds; 0 or less turns eviction off.
bool TcpServer::makeRoomFor(TTcpSrvClient* newcomer) {
    const qint64 least = static_cast<qint64>(ctx_.config.evictIdleAfter) * 1000;
    if (least <= 0) return false;
    const qint64 now = steadyMs();
    TTcpSrvClient* idlest = nullptr;
    for (TTcpSrvClient* c : clients_) {
        if (c == newcomer || !c->isConnected() || c->loginHold_) continue;
        if (c->Frame.inData() || c->Frame.pendingHeaderBytes() > 0) continue;
        if (idlest == nullptr || c->lastRequestMs < idlest->lastRequestMs) idlest = c;
    }
    if (idlest == nullptr || now - idlest->lastRequestMs < least) return false;
    // Dividing by 86400000 turns milliseconds into a fraction of a day: 700000 ms give about
    // 0.0081, shown as 00:11:40.
    dropClient(idlest, QStringLiteral(" : seit ") + formatDuration((now - idlest->lastRequestMs) / 86400000.0) +
                           QStringLiteral(" keine Anfrage, der Platz wird für ") + newcomer->peerAddr() + '/' +
                           newcomer->peerPort() + QStringLiteral(" gebraucht."));
    return true;
}

void TcpServer::WSocketServer1ClientConnect(qintptr descriptor) {
    ++connectionCounter_;
    // Each connection gets the next counter value as ClientNo.
    auto* client = new TTcpSrvClient(static_cast<int>(descriptor), connectionCounter_, ctx_.clock.now(), this);
    client->lastRequestMs = steadyMs();
    clients_.push_back(client);
    ctx_.log.LogLine(QStringLiteral("PC verbunden: ") + client->peerAddr() + '/' + client->peerPort());
    configureSocket(client);
    client->Frame.reset();
    ctx_.flags.closeAllowed = false;

    client->onReadable = [this, client] { ClientDataAvailable(client); };
    connect(client, &TTcpSrvClient::disconnected, this, [this, client] { WSocketServer1ClientDisconnect(client); });
    connect(client, &TTcpSrvClient::failed, this, [this, client](const QString& text) {
        ctx_.log.LogLine(QStringLiteral("Client Ausnahmefehler : TTcpSrvClient: ") + text);
        client->abort();
    });
    emit clientCountChanged(clientCount());

    // The newcomer is already in clients_, so with kMaxClients 4 the fifth connection reaches this
    // test. If an idle station is evicted, the newcomer keeps its slot; otherwise it gets the busy
    // banner and is closed after it has been sent.
    if (kMaxClients > 0 && clientCount() > kMaxClients && !makeRoomFor(client)) {
        client->send(kBannerBusy);
        client->closeGracefully();
    } else {
        client->send(kBanner);
    }
}

void TcpServer::WSocketServer1ClientDisconnect(TTcpSrvClient* client) {
    // A client not in the list has already been handled, so a repeated signal does nothing.
    const auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it == clients_.end()) return;
    clients_.erase(it);
    ctx_.log.LogLine(QStringLiteral("PC beendet Verbindung: ") + client->peerAddr() + '/' + client->peerPort() +
                     QStringLiteral("   Dauer : ") + formatDuration(ctx_.clock.now() - client->ConnectedAt));
    if (client->frameTimer) client->frameTimer->stop();
    if (client->idleTimer) client->idleTimer->stop();
    if (client->firstRequestTimer) client->firstRequestTimer->stop();
    client->disconnect(this);
    // deleteLater, because this runs from disconnected(), emitted inside a method of the client
    // that is still on the stack.
    client->deleteLater();
    emit clientCountChanged(clientCount());
}

void TcpServer::afterReplies(TTcpSrvClient* client) {
    // The flag is cleared by the bytesWritten handler set up in configureSocket.
    if (client->bytesToWrite() > TTcpSrvClient::kPauseReadingAbove) client->outputPaused_ = true;
}

void TcpServer::logLoginSummaries() {
    for (const QString& line : throttle_.takeSummaries(steadyMs())) ctx_.log.LogLine(line);
    // afterRequest starts the timer again when new failures open a minute.
    if (!throttle_.hasOpenMinutes()) summaryTimer_.stop();
}

bool TcpServer::loginMayRun(TTcpSrvClient* client) {
    const ApplicationHeader header = decodeHeader(client->Frame.header().data());
    // Only the login command is throttled; every other request runs at once.
    if (header.command != "PP") return true;
    const qint64 wait =
        throttle_.waitMs(client->peerAddr(), fromCp1252(QByteArray::fromStdString(header.name)), steadyMs());
    if (wait <= 0) return true;
    // A login after failed ones (of this peer or user name, over any connection) is held,
    // and nothing else is read from the connection meanwhile: the request stays in the
    // assembler until the pause is over. Then it is asked again: another connection's
    // failure may have prolonged it.
    client->loginHold_ = true;
    // A single wait is capped at 60 s. If the pause lasts longer, the renewed loginMayRun call
    // holds the login again with a new timer. The client is the timer's context, so the call is
    // dropped if the client is deleted first.
    QTimer::singleShot(static_cast<int>(std::min<qint64>(wait, 60000)), client, [this, client] {
        client->loginHold_ = false;
        if (!client->isConnected() || !loginMayRun(client)) return;
        dispatcher_->CliSocketDataComplete(*client);
        afterRequest(client);
        afterReplies(client);
        // Reads on from where the hold stopped; this also switches the read notifier back on.
        ClientDataAvailable(client);
    });
    return false;
}

void TcpServer::afterRequest(TTcpSrvClient* client) {
    client->lastRequestMs = steadyMs();
    if (throttle_.hasOpenMinutes() && !summaryTimer_.isActive()) summaryTimer_.start();
}

bool TcpServer::runRequest(TTcpSrvClient* client) {
    client->lastRequestMs = steadyMs();
    // The first complete request ends the first-request deadline, even when the login is then
    // held.
    if (client->firstRequestTimer) client->firstRequestTimer->stop();
    if (!loginMayRun(client)) return false;
    dispatcher_->CliSocketDataComplete(*client);
    afterRequest(client);
    afterReplies(client);
    // False also when the replies of this request pushed the queue above the pause bound.
    return !client->readingPaused();
}

void TcpServer::ClientDataAvailable(TTcpSrvClient* client) {
    // Not zeroed: only the bytes a read delivers are looked at.
    std::array<std::uint8_t, frame::kReadChunk> buffer;
    try {
        // A connection turned away (too many clients) or closing runs no requests.
        if (!client->isConnected()) {
            client->discardInput();
            return;
        }
        // Any readable event counts as activity and restarts the idle deadline.
        if (client->idleTimer) client->idleTimer->start();
        // Each read of at most 5000 bytes counts as one read of the framing rules.
        while (!client->readingPaused() && client->isConnected()) {
            const qint64 n = client->receive(buffer.data(), buffer.size());
            // Nothing more for now, or the connection has ended (and is logged as ended).
            if (n <= 0) break;
            const FrameAssembler::Result result = client->Frame.feed(buffer.data(), static_cast<std::size_t>(n));
            switch (result.event) {
                case FrameAssembler::Event::Waiting:
                    break;
                case FrameAssembler::Event::RequestComplete:
                    client->frameTimer->stop();
                    if (!runRequest(client)) {
                        // Paused: the requests wait in the system's buffers meanwhile.
                        client->setReadNotification(false);
                        return;
                    }
                    break;
                case FrameAssembler::Event::FragmentDiscarded:
                    ctx_.log.LogLine(
                        QStringLiteral("Header ist fehlerhaft !\r\nBitte benachrichtigen Sie Vandrell Systems."));
                    break;
                case FrameAssembler::Event::BadMarkers:
                    if (result.report) {
                        ctx_.log.LogLine(QString::number(client->ClientNo) + QStringLiteral(" : ") +
                                         QString::number(result.byteCount) +
                                         QStringLiteral(" fehlerhafte Headerbytes empfangen. "));
                    }
                    break;
                case FrameAssembler::Event::DataTooLong:
                    // The block would not fit into the request buffer: nothing of it is kept
                    // and the connection is reset, so the workstation notices at once.
                    ctx_.log.LogLine(
                        QString::number(client->ClientNo) + QStringLiteral(" : Datenlänge ") +
                        QString::number(result.announcedLength) + QStringLiteral(" ist größer als der Puffer (") +
                        QString::number(frame::kMaxRequestData) + QStringLiteral(" Bytes). Verbindung wird getrennt."));
                    client->abort();
                    return;
            }
            // A request handler or a failed read may have closed the connection in the meantime.
            if (!client->isConnected()) return;
            // A block begun must be completed in time; a slot held by half a frame is freed.
            const bool midFrame = client->Frame.inData() || client->Frame.pendingHeaderBytes() > 0;
            if (!midFrame) {
                client->frameTimer->stop();
            } else if (!client->frameTimer->isActive() && ctx_.config.frameTimeout > 0) {
                client->frameTimer->start(ctx_.config.frameTimeout * 1000);
            }
            // A read that did not fill the buffer took all there was: the notifier reports
            // the next bytes, without a read that finds nothing.
            if (static_cast<std::size_t>(n) < buffer.size()) break;
        }
        // Switches notification back on after a pause unless reading is still held.
        if (client->isConnected()) client->setReadNotification(!client->readingPaused());
    } catch (...) {
        // Catches every exception, so none leaves the notifier callback into the event loop.
        ctx_.log.LogLine(QStringLiteral("*********** Fehler 1b in ClientDataAvailable !"));
    }
}

}  // namespace karstell
