#include "net/tcp_server.h"

#include "base/server_context.h"
#include "net/broadcasts.h"
#include "net/dispatcher.h"
#include "net/frame_format.h"
#include "net/read_commands.h"
#include "net/write_commands.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace karstell {
namespace {

const QByteArray kBanner = QByteArrayLiteral("Welcome to TcpSrv\r\n");
const QByteArray kBannerBusy = QByteArrayLiteral("Sorry, too many clients\r\n");

// "hh:nn:ss" of a duration; wraps after 24 hours like a time of day.
QString formatDuration(TDateTime duration) {
    if (duration < 0) duration = 0;
    return formatDateTime(QStringLiteral("hh:nn:ss"), duration);
}

}  // namespace

TTcpSrvClient::TTcpSrvClient(QTcpSocket* socket, int clientNo, TDateTime connectedAt, QObject* parent)
    : QObject(parent), socket_(socket) {
    ClientNo = clientNo;
    ConnectedAt = connectedAt;
    socket_->setParent(this);
    QHostAddress addr = socket_->peerAddress();
    bool mapped = false;
    const quint32 v4 = addr.toIPv4Address(&mapped);
    if (mapped) addr = QHostAddress(v4);
    peerAddr_ = addr.toString();
    peerPort_ = QString::number(socket_->peerPort());
}

TTcpSrvClient::~TTcpSrvClient() = default;

void TTcpSrvClient::send(const QByteArray& bytes) {
    if (socket_->state() != QAbstractSocket::ConnectedState) return;
    // A reply normally fits into the socket's send buffer: hand it to the system at once
    // instead of queueing it for the next loop turn (the workstation waits for it, and
    // queueing costs two event-loop wake-ups per reply). Whatever the system does not take,
    // and everything while older bytes are still queued, goes through the socket's queue.
    qsizetype done = 0;
    const qintptr fd = socket_->socketDescriptor();
    if (fd >= 0 && socket_->bytesToWrite() == 0) {
        for (;;) {
            const ssize_t n = ::send(static_cast<int>(fd), bytes.constData() + done,
                                     static_cast<std::size_t>(bytes.size() - done), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                done += n;
                if (done == bytes.size()) return;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN: the queue takes the rest. A broken connection takes nothing more; the
            // socket reports its end as usual.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
            break;
        }
    }
    socket_->write(bytes.constData() + done, bytes.size() - done);
    if (socket_->bytesToWrite() > kDropAbove) emit outputOverflow();
}

void TTcpSrvClient::drop() { closeGracefully(); }

void TTcpSrvClient::closeGracefully() { socket_->disconnectFromHost(); }

TcpServer::TcpServer(ServerContext& ctx, QObject* parent)
    : QObject(parent), ctx_(ctx), server_(std::make_unique<QTcpServer>()),
      dispatcher_(std::make_unique<Dispatcher>(ctx)) {
    registerReadingCommands(*dispatcher_);
    registerWritingCommands(*dispatcher_, [this] { return sessions(); });
    ctx_.workstations = this;
    connect(server_.get(), &QTcpServer::newConnection, this, &TcpServer::WSocketServer1ClientConnect);
    connect(server_.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        ctx_.log.LogLine(QStringLiteral("Server exception occured: QTcpServer: ") + server_->errorString());
    });
}

TcpServer::~TcpServer() {
    if (ctx_.workstations == this) ctx_.workstations = nullptr;
    for (TTcpSrvClient* c : clients_) {
        c->disconnect(this);
        c->socket()->disconnect(this);
        c->socket()->abort();
        delete c;
    }
    clients_.clear();
}

bool TcpServer::start(quint16 port) {
    server_->setListenBacklogSize(kListenBacklog);
    if (server_->listen(QHostAddress::AnyIPv4, port)) return true;
    ctx_.log.LogLine(QStringLiteral("Server exception occured: QTcpServer: ") + server_->errorString() +
                     QStringLiteral(" (Port ") + QString::number(port) + QStringLiteral(")"));
    ctx_.log.LogLine(QStringLiteral("********** Der Server nimmt keine Verbindungen an: Port ") +
                     QString::number(port) + QStringLiteral(" ist nicht verfügbar. **********"));
    return false;
}

void TcpServer::broadcast(const QString& text, int kind) { SendBroadcast(ctx_, sessions(), text, kind); }

void TcpServer::recordNotice(const QString& text, int plant, TDateTime day) {
    SendRecordNotice(ctx_, sessions(), text, plant, day);
}

std::vector<ClientSession*> TcpServer::sessions() const { return {clients_.begin(), clients_.end()}; }

bool TcpServer::isListening() const { return server_->isListening(); }

quint16 TcpServer::listeningPort() const { return server_->serverPort(); }

void TcpServer::configureSocket(TTcpSrvClient* client) {
    QTcpSocket* socket = client->socket();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Requests wait in the system's buffers, not ours, while reading is paused.
    socket->setReadBufferSize(TTcpSrvClient::kReadBufferSize);
    // Workstations stay connected all day, mostly silent. A station that lost power never
    // says goodbye: keepalive probes find such a connection dead within about two minutes,
    // and the user timeout does the same while replies are still unacknowledged.
    const int fd = static_cast<int>(socket->socketDescriptor());
    if (fd >= 0) {
        const ServerConfig& cfg = ctx_.config;
        const int on = 1;
        const int idle = cfg.keepAliveIdle, interval = cfg.keepAliveInterval, probes = cfg.keepAliveProbes;
        const unsigned userTimeout = static_cast<unsigned>(idle + interval * probes) * 1000U;
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
    }

    client->frameTimer = new QTimer(client);
    client->frameTimer->setSingleShot(true);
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
        client->idleTimer->start();
    }
    connect(client, &TTcpSrvClient::outputOverflow, this, [this, client] {
        dropClient(client, QStringLiteral(" : ") + QString::number(client->socket()->bytesToWrite()) +
                               QStringLiteral(" Bytes Antworten werden nicht abgeholt."));
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, client] {
        if (client->outputPaused_ && client->socket()->bytesToWrite() <= TTcpSrvClient::kPauseReadingAbove) {
            client->outputPaused_ = false;
            ClientDataAvailable(client);
        }
    });
}

void TcpServer::dropClient(TTcpSrvClient* client, const QString& why) {
    if (client->socket()->state() == QAbstractSocket::UnconnectedState) return;
    ctx_.log.LogLine(QString::number(client->ClientNo) + QStringLiteral(" : PC ") + client->peerAddr() + '/' +
                     client->peerPort() + why + QStringLiteral(" Verbindung wird getrennt."));
    if (client->frameTimer) client->frameTimer->stop();
    if (client->idleTimer) client->idleTimer->stop();
    client->socket()->abort();
}

void TcpServer::WSocketServer1ClientConnect() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        ++connectionCounter_;
        auto* client = new TTcpSrvClient(socket, connectionCounter_, ctx_.clock.now(), this);
        clients_.push_back(client);
        ctx_.log.LogLine(QStringLiteral("PC verbunden: ") + client->peerAddr() + '/' + client->peerPort());
        configureSocket(client);
        client->Frame.reset();
        ctx_.flags.closeAllowed = false;

        connect(socket, &QTcpSocket::readyRead, this, [this, client] { ClientDataAvailable(client); });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] { WSocketServer1ClientDisconnect(client); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, client](QAbstractSocket::SocketError error) {
            if (error == QAbstractSocket::RemoteHostClosedError) return;
            ctx_.log.LogLine(QStringLiteral("Client Ausnahmefehler : QTcpSocket: ") + client->socket()->errorString());
            client->socket()->abort();
        });
        emit clientCountChanged(clientCount());

        if (kMaxClients > 0 && clientCount() > kMaxClients) {
            client->send(kBannerBusy);
            client->closeGracefully();
        } else {
            client->send(kBanner);
        }
    }
}

void TcpServer::WSocketServer1ClientDisconnect(TTcpSrvClient* client) {
    const auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it == clients_.end()) return;
    clients_.erase(it);
    ctx_.log.LogLine(QStringLiteral("PC beendet Verbindung: ") + client->peerAddr() + '/' + client->peerPort() +
                     QStringLiteral("   Dauer : ") + formatDuration(ctx_.clock.now() - client->ConnectedAt));
    client->socket()->disconnect(this);
    client->deleteLater();
    emit clientCountChanged(clientCount());
}

void TcpServer::afterReplies(TTcpSrvClient* client) {
    if (client->socket()->bytesToWrite() > TTcpSrvClient::kPauseReadingAbove) client->outputPaused_ = true;
}

bool TcpServer::runRequest(TTcpSrvClient* client) {
    const int delay = client->FailedLogins >= ClientSession::kLoginsBeforeDelay &&
                              decodeHeader(client->Frame.header().data()).command == "PP"
                          ? client->loginDelayMs(ctx_.config.loginDelayMs)
                          : 0;
    if (delay <= 0) {
        dispatcher_->CliSocketDataComplete(*client);
        afterReplies(client);
        return !client->readingPaused();
    }
    // A login after failed ones is held, and nothing else is read from the connection
    // meanwhile: the request stays in the assembler until the delay is over.
    client->loginHold_ = true;
    QTimer::singleShot(delay, client, [this, client] {
        client->loginHold_ = false;
        if (client->socket()->state() != QAbstractSocket::ConnectedState) return;
        dispatcher_->CliSocketDataComplete(*client);
        afterReplies(client);
        ClientDataAvailable(client);
    });
    return false;
}

void TcpServer::ClientDataAvailable(TTcpSrvClient* client) {
    QTcpSocket* socket = client->socket();
    std::array<std::uint8_t, frame::kReadChunk> buffer{};
    try {
        // A connection turned away (too many clients) or closing runs no requests.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->readAll();
            return;
        }
        if (client->idleTimer) client->idleTimer->start();
        // Each portion of at most 5000 bytes counts as one read of the framing rules.
        while (!client->readingPaused() && socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesAvailable() > 0) {
            const qint64 n = socket->read(reinterpret_cast<char*>(buffer.data()), static_cast<qint64>(buffer.size()));
            if (n < 0) {
                ctx_.log.LogLine(QStringLiteral("******* Fehler 3 in ClientDataAvailable !"));
                return;
            }
            if (n < 1) return;
            const FrameAssembler::Result result = client->Frame.feed(buffer.data(), static_cast<std::size_t>(n));
            switch (result.event) {
                case FrameAssembler::Event::Waiting:
                    break;
                case FrameAssembler::Event::RequestComplete:
                    client->frameTimer->stop();
                    if (!runRequest(client)) return;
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
                    socket->abort();
                    return;
            }
            // A block begun must be completed in time; a slot held by half a frame is freed.
            const bool midFrame = client->Frame.inData() || client->Frame.pendingHeaderBytes() > 0;
            if (!midFrame) {
                client->frameTimer->stop();
            } else if (!client->frameTimer->isActive() && ctx_.config.frameTimeout > 0) {
                client->frameTimer->start(ctx_.config.frameTimeout * 1000);
            }
        }
    } catch (...) {
        ctx_.log.LogLine(QStringLiteral("*********** Fehler 1b in ClientDataAvailable !"));
    }
}

}  // namespace karstell
