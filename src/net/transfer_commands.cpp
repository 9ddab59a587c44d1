/*
 * Answers the workstations' "DE" and "DK" transfer requests. registerTransferRequests binds each
 * command to its own pass-on function, and both run Init_OPTRIX_DDE_Transfer. That function checks
 * the date, calls the pass-on only for a good date, then sends a header-only reply carrying the
 * result.
 */
#include "net/transfer_commands.h"

#include "base/log_text.h"
#include "base/server_context.h"
#include "base/tdatetime.h"
#include "net/client_session.h"
#include "net/dispatcher.h"
#include "net/replies.h"

#include <QRegularExpression>

namespace karstell {

void Init_OPTRIX_DDE_Transfer(ServerContext& ctx, const TransferRequestHandler& passOn, const Request& request) {
    static const QRegularExpression kDateForm(QStringLiteral("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}$"));
    // The pattern only checks the digit-and-dot shape, so "99.99.9999" matches; a real day rests
    // on dateValid.
    const bool dateOk = request.dateValid && kDateForm.match(request.dateText).hasMatch();
    if (!dateOk) {
        ctx.log.LogLine(QStringLiteral("Anforderung ") + logSafe(request.command) +
                        QStringLiteral(" abgewiesen : Datum ") + logSafe(request.dateText) +
                        QStringLiteral(" ist ungültig !"));
    }
    // Short-circuits: a bad date or an empty std::function never calls passOn, and the reply then
    // carries the failure status.
    const bool ok = dateOk && passOn && passOn(request.header.date);
    // A throw while building or sending the reply is only logged, and the request then gets no
    // answer.
    try {
        ReplyFields fields{std::string(), formatDate(ctx.clock.today()), request.header.command, ok,
                           ok ? QStringLiteral("OK") : QStringLiteral("Kein Online-Verz.")};
        request.client.send(buildReply(fields, QByteArray(), 0.0));
    } catch (...) {
        ctx.log.LogLine(QStringLiteral("************* Init_OPTRIX_DDE_Transfer Fehler !"));
    }
}

void registerTransferRequests(Dispatcher& dispatcher, TransferRequestHandler processData,
                              TransferRequestHandler channelData) {
    dispatcher.setHandler("DE", [passOn = std::move(processData)](ServerContext& ctx, const Request& request) {
        Init_OPTRIX_DDE_Transfer(ctx, passOn, request);
    });
    dispatcher.setHandler("DK", [passOn = std::move(channelData)](ServerContext& ctx, const Request& request) {
        Init_OPTRIX_DDE_Transfer(ctx, passOn, request);
    });
}

}  // namespace karstell
