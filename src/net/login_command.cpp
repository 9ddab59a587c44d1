/*
 * Handles the "PP" login: it checks the data checksum, hands the header name and the data block to
 * LoginUser, reports the outcome to an optional LoginThrottle, updates the session's login state
 * and answers with a status reply. registerLoginCommand binds this to the dispatcher, keeping the
 * users table by reference and the throttle pointer by value.
 */
#include "net/login_command.h"

#include "base/cp1252.h"
#include "base/server_context.h"
#include "net/client_session.h"
#include "net/dispatcher.h"
#include "net/login_throttle.h"
#include "net/replies.h"
#include "users/user_tables.h"

#include <chrono>

namespace karstell {

namespace {

// Milliseconds of the steady clock, the monotonic time base LoginThrottle expects, so changes of
// the wall clock do not alter the age of a count.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void PasswordLogin(ServerContext& ctx, UserStore& users, const Request& request, LoginThrottle* throttle) {
    ClientSession& client = request.client;
    // An empty block is reported by LoginUser; the checksum is only worth checking when
    // there is something to sum.
    if (request.length >= 1 && !VerifyDataChecksum(client)) {
        ctx.log.LogLine(QStringLiteral("Passwort : Checksumme falsch !"));
        return;
    }
    const QByteArray name = QByteArray::fromStdString(request.header.name);
    const QByteArray data(reinterpret_cast<const char*>(request.data), request.length > 0 ? request.length : 0);
    const QString peer = client.peerAddr();
    // Without a throttle every failure is logged in full; with one, only the first failure of a
    // peer in its summary minute is, and the rest end up in its summary line.
    const bool logFailure = throttle == nullptr || throttle->reportsInDetail(peer);
    const LoginResult result = LoginUser(ctx, users, name, data, logFailure);
    // When LoginUser sent no reply, neither the throttle nor the session state is touched.
    if (!result.replied) return;
    if (throttle != nullptr) {
        if (result.ok) {
            throttle->recordSuccess(fromCp1252(name));
        } else {
            throttle->recordFailure(peer, fromCp1252(name), steadyMs());
        }
    }

    // A failed login also clears an earlier successful one on this connection, resetting its level
    // and user name.
    client.LoggedIn = result.ok;
    client.UserLevel = result.ok ? result.level : 0;
    client.UserName = result.ok ? fromCp1252(name) : QString();
    if (result.ok) {
        client.FailedLogins = 0;
        SendStatusReply(client, true, QByteArray(1, static_cast<char>(result.level)), 1);
        return;
    }
    SendStatusReply(client, false, QByteArray(), 0);
    // Passwords are short and the form on the wire is no secret: guessing is slowed down by
    // the transport and ended here.
    if (++client.FailedLogins >= ClientSession::kLoginsBeforeDrop) {
        ctx.log.LogLine(QStringLiteral("PC ") + client.peerAddr() + '/' + client.peerPort() + QStringLiteral(" : ") +
                        QString::number(client.FailedLogins) +
                        QStringLiteral(" fehlgeschlagene Anmeldungen. Verbindung wird getrennt."));
        client.drop();
    }
}

void registerLoginCommand(Dispatcher& dispatcher, UserStore& users, LoginThrottle* throttle) {
    dispatcher.setHandler("PP", [&users, throttle](ServerContext& ctx, const Request& request) {
        PasswordLogin(ctx, users, request, throttle);
    });
}

}  // namespace karstell
