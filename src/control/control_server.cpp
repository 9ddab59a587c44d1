/*
 * Runs the local administration channel: it accepts Unix-socket clients, admits only peers whose
 * uid passes peerAllowed, reads one JSON request per line and writes JSON lines back. A quick
 * command is answered inside onReadyRead through AdminCommands::run. A job command goes through
 * submitJob to the JobRunner, which later calls runJob; runJob sends the events and the result,
 * then queues a new onReadyRead for that client. Each Connection is owned by connections_, while
 * lambdas hold a raw pointer to it, so it is removed only through closeConnection, and never while
 * its job is pending. Every server log line is passed to AdminCommands and to clients in follow
 * mode.
 */
#include "control/control_server.h"

#include "base/server_config.h"
#include "base/server_context.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karstell {

// Per-client state. The socket is a QPointer, so it reads as null once the socket object has been
// deleted.
struct ControlServer::Connection {
    QPointer<QLocalSocket> socket;
    LineReader reader;
    bool running = false;  // a job of this connection is queued or running
    // Set by closeConnection; a closed connection whose job is pending stays in the list, and send
    // ignores it.
    bool closed = false;
    bool following = false;  // "log --follow": every new log line is sent
};

namespace {

// A follower that does not read its lines is dropped before its queue grows without bound.
constexpr qint64 kMaxFollowerBacklog = 4 * 1024 * 1024;

// The counts of a job's result, for the log line of its end ("daysWritten=12").
QString resultCounts(const QJsonObject& result) {
    // Only numeric values are listed, in the fixed key order; {"records":3,"daysWritten":12} gives
    // "daysWritten=12, records=3", and a result without counts gives an empty string.
    QStringList counts;
    for (const char* key : {"daysWritten", "daysRefused", "valuesChanged", "records", "days"}) {
        const QJsonValue value = result.value(QLatin1String(key));
        if (value.isDouble()) counts << QLatin1String(key) + '=' + QString::number(value.toInteger());
    }
    return counts.join(QStringLiteral(", "));
}

}  // namespace

// Nothing listens until start() is called. Each log line goes first to commands_ and then to the
// followers.
ControlServer::ControlServer(AdminDeps deps, QObject* parent)
    : QObject(parent), commands_(deps), ctx_(deps.ctx), jobs_(deps.ctx), server_(std::make_unique<QLocalServer>()) {
    path_ = ctx_.config.startDir + QString::fromLatin1(kControlSocketFileName);
    connect(&ctx_.log, &ServerLog::lineAdded, this, [this](const QString& line) {
        commands_.addLogLine(line);
        followLine(line);
    });
    connect(server_.get(), &QLocalServer::newConnection, this, &ControlServer::onNewConnection);
}

ControlServer::~ControlServer() {
    // Runs after ServerApp's members are gone: nothing here may touch the context.
    for (auto& connection : connections_) {
        // A socket already freed through deleteLater leaves a null QPointer here.
        if (connection->socket) {
            // Slots are cut before abort(): a disconnected signal reaching closeConnection would
            // erase from connections_ while this loop walks it.
            connection->socket->disconnect(this);
            connection->socket->abort();
            // Deleted at once rather than through deleteLater.
            delete connection->socket.data();
        }
    }
    server_->disconnect(this);
    server_->close();
}

bool ControlServer::isListening() const { return server_->isListening(); }

bool ControlServer::start() {
    // The single-instance lock is held: a socket file still there belongs to a server that
    // was killed.
    QLocalServer::removeServer(path_);
    // UserAccessOption limits the socket to the owning user; the chmod below also sets the file
    // mode to owner read and write only.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        ctx_.log.LogLine(QStringLiteral("Verwaltungskanal ") + path_ +
                         QStringLiteral(" kann nicht geöffnet werden : ") + server_->errorString());
        return false;
    }
    ::chmod(QFile::encodeName(path_).constData(), S_IRUSR | S_IWUSR);
    return true;
}

void ControlServer::onNewConnection() {
    // Drains every pending connection, because one newConnection signal can stand for several
    // clients.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // The socket is detached from QLocalServer, so its lifetime is decided here
        // (closeConnection, the rejection path or the destructor) and not by server_.
        socket->setParent(nullptr);
        // SO_PEERCRED reports the uid and pid of the connecting process; if getsockopt fails, the
        // peer counts as unknown and is refused.
        ucred peer{};
        socklen_t length = sizeof(peer);
        const bool known =
            ::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
        // With a server uid of 1000, peer uid 1000 or 0 is admitted and peer uid 1001 is refused.
        if (!known || !peerAllowed(peer.uid, ::geteuid())) {
            ctx_.log.LogLine(QStringLiteral("Verwaltungskanal : Verbindung von Benutzer ") +
                             (known ? QString::number(peer.uid) : QStringLiteral("?")) + QStringLiteral(" (Prozess ") +
                             (known ? QString::number(peer.pid) : QStringLiteral("?")) +
                             QStringLiteral(") abgelehnt."));
            socket->write(encodeLine(resultError(QStringLiteral("Zugriff verweigert"))));
            socket->flush();
            socket->disconnectFromServer();
            // A refused socket is freed once it has disconnected, or at once if it is already
            // unconnected, since no disconnected signal would follow then.
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        Connection* raw = connection.get();
        connections_.push_back(std::move(connection));
        // raw stays valid as long as its unique_ptr is in connections_.
        connect(socket, &QLocalSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(socket, &QLocalSocket::disconnected, this, [this, raw] { closeConnection(raw); });
    }
}

void ControlServer::send(Connection* connection, const QJsonObject& event) {
    // Writes after closing or after the socket is gone are dropped without notice.
    if (connection->closed || !connection->socket) return;
    connection->socket->write(encodeLine(event));
    connection->socket->flush();
}

// Called for each new log line; only connections that switched to follow mode receive it.
void ControlServer::followLine(const QString& line) {
    for (auto& connection : connections_) {
        if (!connection->following || connection->closed || !connection->socket) continue;
        if (connection->socket->bytesToWrite() > kMaxFollowerBacklog) {
            // Closed from the event loop: the disconnect removes the connection from the list.
            connection->following = false;
            QPointer<QLocalSocket> socket = connection->socket;
            // Queued rather than done now, because the disconnected slot would erase from
            // connections_ during this loop; the QPointer makes the call a no-op if the socket is
            // already gone.
            QMetaObject::invokeMethod(
                socket,
                [socket] {
                    if (socket) socket->disconnectFromServer();
                },
                Qt::QueuedConnection);
            continue;
        }
        send(connection.get(), lineEvent(line));
    }
}

void ControlServer::onReadyRead(Connection* connection) {
    // What arrives while a job of this connection waits or runs stays in the socket until
    // its end.
    if (connection->running || connection->closed || connection->following || !connection->socket) return;
    // Each pass appends everything readable and handles at most one complete line; continue goes
    // on to the next buffered line.
    while (!connection->closed && connection->socket) {
        connection->reader.append(connection->socket->readAll());
        if (connection->reader.overflowed()) {
            send(connection, resultError(QStringLiteral("Anfrage zu lang")));
            connection->socket->disconnectFromServer();
            break;
        }
        const auto line = connection->reader.nextLine();
        // No complete line yet: the next readyRead resumes.
        if (!line) break;
        if (line->trimmed().isEmpty()) continue;
        const ParsedRequest parsed = parseRequestLine(*line);
        // A malformed line gets an error answer, and the connection stays open for the next one.
        if (!parsed.ok()) {
            send(connection, resultError(parsed.error));
            continue;
        }
        const QString command = parsed.request.value(QStringLiteral("command")).toString();
        if (AdminCommands::jobKind(command)) {
            submitJob(connection, parsed.request);
            // Once a job is accepted, reading stops; the rest waits until runJob queues
            // onReadyRead again. If the job was refused, the next line is read.
            if (connection->running) break;
            continue;
        }
        // Quick commands never let events through: answered here and now.
        const QJsonObject result =
            commands_.run(parsed.request, [this, connection](const QJsonObject& event) { send(connection, event); });
        send(connection, result);
        // Follow mode starts only after a successful log command. Any later input from that client
        // is ignored by the check at the top.
        if (command == QLatin1String("log") && parsed.request.value(QStringLiteral("follow")).toBool() &&
            result.value(QStringLiteral("ok")).toBool()) {
            // From here on the connection only receives lines.
            connection->following = true;
            break;
        }
    }
}

// Only called after jobKind(command) gave a kind, so the dereference of kind below holds.
void ControlServer::submitJob(Connection* connection, const QJsonObject& request) {
    const QString command = request.value(QStringLiteral("command")).toString();
    if (ctx_.flags.closePending) {
        send(connection, resultError(kJobStoppedByClose));
        return;
    }
    const auto kind = AdminCommands::jobKind(command);
    JobRunner::Job job{command, kind->title, kind->holdsDataManagement,
                       [this, connection, request] { runJob(connection, request); }};
    // submit returns false when the job slot is taken, and the client gets the busy reply instead.
    if (!jobs_.submit(std::move(job))) {
        send(connection, commands_.busyReply(command));
        return;
    }
    // Set only after a successful submit, so closeConnection keeps this Connection alive until
    // runJob ends.
    connection->running = true;
}

void ControlServer::runJob(Connection* connection, const QJsonObject& request) {
    const QString command = request.value(QStringLiteral("command")).toString();
    QJsonObject result;
    if (connection->closed) {
        // Whoever asked has gone before the start (karstell-admin interrupted): nobody waits
        // for this run, so it does not begin.
        ctx_.log.LogLine(QStringLiteral("Verwaltungskommando ") + command +
                         QStringLiteral(" nicht gestartet : die Verbindung ist beendet."));
        // running is cleared first, otherwise closeConnection would keep the entry again.
        connection->running = false;
        closeConnection(connection);
        return;
    }
    // A close requested after the job was queued ends it with an error, without running it.
    if (ctx_.flags.closePending) {
        result = resultError(kJobStoppedByClose);
    } else {
        result = commands_.runJob(request, [this, connection](const QJsonObject& event) { send(connection, event); });
    }
    // Success gives "ausgeführt" and failure the first line of the error; with counts this
    // becomes, for example, "ausgeführt (daysWritten=12)".
    QString outcome = result.value(QStringLiteral("ok")).toBool()
                          ? QStringLiteral("ausgeführt")
                          : result.value(QStringLiteral("error")).toString().section('\n', 0, 0);
    const QString counts = resultCounts(result);
    if (!counts.isEmpty()) outcome += QStringLiteral(" (") + counts + ')';
    ctx_.log.LogLine(QStringLiteral("Verwaltungskommando ") + command + QStringLiteral(" beendet : ") + outcome);
    send(connection, result);
    // Cleared before the closed check, so that closeConnection really erases the entry.
    connection->running = false;
    if (connection->closed) {
        closeConnection(connection);
        return;
    }
    // Requests that came in meanwhile are read from the loop, not from inside this job.
    QMetaObject::invokeMethod(
        this,
        [this, connection] {
            // The connection may have been erased before the queued call runs; alive guards the
            // raw pointer.
            if (alive(connection)) onReadyRead(connection);
        },
        Qt::QueuedConnection);
}

bool ControlServer::alive(const Connection* connection) const {
    // Compares addresses only; the Connection is never dereferenced here.
    return std::any_of(connections_.begin(), connections_.end(),
                       [connection](const auto& c) { return c.get() == connection; });
}

void ControlServer::closeConnection(Connection* connection) {
    // Set first, so that send stops writing even when the entry has to stay.
    connection->closed = true;
    if (connection->running) return;  // removed when its request has ended
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->get() != connection) continue;
        if (connection->socket) {
            // Cutting the slots before deleteLater stops readyRead and disconnected from reaching
            // a lambda that holds a freed Connection pointer.
            connection->socket->disconnect(this);
            connection->socket->deleteLater();
        }
        connections_.erase(it);
        return;
    }
}

}  // namespace karstell
