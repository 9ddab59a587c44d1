#include "net/tcp_server.h"

#include "app/server_context.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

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
    : QObject(parent), ClientNo(clientNo), ConnectedAt(connectedAt), socket_(socket) {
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
    if (socket_->state() == QAbstractSocket::ConnectedState) socket_->write(bytes);
}

void TTcpSrvClient::closeGracefully() { socket_->disconnectFromHost(); }

TcpServer::TcpServer(ServerContext& ctx, QObject* parent)
    : QObject(parent), ctx_(ctx), server_(std::make_unique<QTcpServer>()) {
    connect(server_.get(), &QTcpServer::newConnection, this, &TcpServer::WSocketServer1ClientConnect);
    connect(server_.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        ctx_.log.LogLine(QStringLiteral("Server exception occured: QTcpServer: ") + server_->errorString());
    });
}

TcpServer::~TcpServer() {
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

bool TcpServer::isListening() const { return server_->isListening(); }

quint16 TcpServer::listeningPort() const { return server_->serverPort(); }

void TcpServer::WSocketServer1ClientConnect() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        ++connectionCounter_;
        auto* client = new TTcpSrvClient(socket, connectionCounter_, ctx_.clock.now(), this);
        clients_.push_back(client);
        ctx_.log.LogLine(QStringLiteral("PC verbunden: ") + client->peerAddr() + '/' + client->peerPort());
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        client->InData = false;
        client->ReceivedCount = 0;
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

void TcpServer::ClientDataAvailable(TTcpSrvClient* client) {
    // Requests are not executed yet: the bytes are read and dropped so that a workstation
    // that sends anyway does not fill the socket buffer.
    QTcpSocket* socket = client->socket();
    while (socket->bytesAvailable() > 0) socket->read(5000);
}

}  // namespace karstell
