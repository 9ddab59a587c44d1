#include "acquisition/transfer_requests.h"

#include "acquisition/acquisition.h"
#include "base/server_context.h"
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/log_text.h"
#include "base/tdatetime.h"
#include "net/client_session.h"
#include "net/dispatcher.h"
#include "net/replies.h"

#include <QRegularExpression>

namespace karstell {
namespace {

bool writeRequestFile(const QString& dir, const char* name, const std::string& date) {
    QByteArray line(date.data(), static_cast<qsizetype>(date.size()));
    line += "\r\n";
    // The other program may read it at any moment: it sees the old or the new request.
    return writeFileAtomic(resolveCaseInsensitive(dir, QString::fromLatin1(name)), line);
}

}  // namespace

bool passOnTransferRequest(ServerContext& ctx, Acquisition& acquisition, const std::string& date, int kind) {
    const ServerConfig& cfg = ctx.config;
    const QString dateText = fromCp1252(date);
    if (kind == kProcessDataRequest) {
        if (!cfg.onlineAcquisition) {
            ctx.log.LogLine(QStringLiteral("OPTRIX-Daten : Kein Online-Verzeichnis angegeben !"));
            return false;
        }
        for (int k = 1; k <= cfg.onlineCount; ++k) {
            const QString dir = acquisition.online.onlineDirectory(k);
            if (dir.isEmpty() || !writeRequestFile(dir, kProcessDataRequestFile, date)) return false;
        }
        ctx.log.LogLine(QStringLiteral("OPTRIX-Daten werden ab ") + dateText + QStringLiteral(" abgerufen."));
        acquisition.online.setNewProcessDataNotice();
        return true;
    }
    if (kind == kChannelDataRequest) {
        const QString dir = cfg.ruvalisDir;
        if (dir.isEmpty()) {
            ctx.log.LogLine(QStringLiteral("Kanal-Daten : Kein Ruvalis-Verzeichnis angegeben !"));
            return false;
        }
        ctx.log.LogLine(QStringLiteral("Kanal-Daten aus ") + dir + QStringLiteral(" werden ab ") + dateText +
                        QStringLiteral(" abgerufen:"));
        if (!writeRequestFile(dir, kChannelDataRequestFile, date)) {
            ctx.log.LogLine(QStringLiteral("Fehler in Init_OPTRIX_DDE_Transfer !"));
            return false;
        }
        ctx.log.LogLine(QStringLiteral("Ruvalis mittels Datei ") + joinPath(dir, QString::fromLatin1(kChannelDataRequestFile)) +
                        QStringLiteral(" informiert."));
        acquisition.autoImport.requestChannelData();
        if (acquisition.startImportTimer) acquisition.startImportTimer();
        return true;
    }
    return false;
}

void Init_OPTRIX_DDE_Transfer(ServerContext& ctx, Acquisition& acquisition, const Request& request, int kind) {
    // The date goes into the companion programs' request files as it stands: it has to be a
    // real day in the fixed form, nothing else.
    static const QRegularExpression kDateForm(QStringLiteral("^[0-9]{2}\\.[0-9]{2}\\.[0-9]{4}$"));
    const bool dateOk = request.dateValid && kDateForm.match(request.dateText).hasMatch();
    if (!dateOk) {
        ctx.log.LogLine(QStringLiteral("Anforderung ") + logSafe(request.command) + QStringLiteral(" abgewiesen : Datum ") +
                        logSafe(request.dateText) + QStringLiteral(" ist ungültig !"));
    }
    const bool ok = dateOk && passOnTransferRequest(ctx, acquisition, request.header.date, kind);
    try {
        ReplyFields fields{std::string(), formatDate(ctx.clock.today()), request.header.command, ok,
                           ok ? QStringLiteral("OK") : QStringLiteral("Kein Online-Verz.")};
        request.client.send(buildReply(fields, QByteArray(), 0.0));
    } catch (...) {
        ctx.log.LogLine(QStringLiteral("************* Init_OPTRIX_DDE_Transfer Fehler !"));
    }
}

void registerTransferRequests(Dispatcher& dispatcher, Acquisition& acquisition) {
    dispatcher.setHandler("DE", [&acquisition](ServerContext& ctx, const Request& request) {
        Init_OPTRIX_DDE_Transfer(ctx, acquisition, request, kProcessDataRequest);
    });
    dispatcher.setHandler("DK", [&acquisition](ServerContext& ctx, const Request& request) {
        Init_OPTRIX_DDE_Transfer(ctx, acquisition, request, kChannelDataRequest);
    });
}

}  // namespace karstell
