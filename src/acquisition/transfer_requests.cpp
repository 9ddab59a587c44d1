/*
 * Turns a workstation's transfer request into request files for the programs that deliver the
 * data. Kind 1 writes the date into every configured online directory and then raises the
 * new-process-data notice. Kind 2 writes it into the channel-data program directory and then
 * requests the import and starts its timer if one is set. Every other kind is refused without a
 * log line.
 */
#include "acquisition/transfer_requests.h"

#include "acquisition/acquisition.h"
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/server_context.h"
#include "base/tdatetime.h"

namespace karstell {
namespace {

// The file holds the date bytes exactly as received, followed by CRLF. The name is matched
// case-insensitively inside dir.
bool writeRequestFile(const QString& dir, const char* name, const std::string& date) {
    QByteArray line(date.data(), static_cast<qsizetype>(date.size()));
    line += "\r\n";
    // The other program may read it at any moment: it sees the old or the new request.
    return writeFileAtomic(resolveCaseInsensitive(dir, QString::fromLatin1(name)), line);
}

}  // namespace

bool passOnTransferRequest(ServerContext& ctx, Acquisition& acquisition, const std::string& date, int kind) {
    const ServerConfig& cfg = ctx.config;
    // The Windows-1252 conversion is only for the log text; the request files get the raw bytes.
    const QString dateText = fromCp1252(date);
    if (kind == kProcessDataRequest) {
        if (!ctx.run.onlineAcquisition) {
            ctx.log.LogLine(QStringLiteral("OPTRIX-Daten : Kein Online-Verzeichnis angegeben !"));
            return false;
        }
        // Stops at the first empty directory or failed write and returns false without a log line,
        // while the directories before it already hold the request.
        for (int k = 1; k <= cfg.onlineCount; ++k) {
            const QString dir = acquisition.online.onlineDirectory(k);
            if (dir.isEmpty() || !writeRequestFile(dir, kProcessDataRequestFile, date)) return false;
        }
        ctx.log.LogLine(QStringLiteral("OPTRIX-Daten werden ab ") + dateText + QStringLiteral(" abgerufen."));
        // The notice is raised only after every directory has been written.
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
        ctx.log.LogLine(QStringLiteral("Ruvalis mittels Datei ") +
                        joinPath(dir, QString::fromLatin1(kChannelDataRequestFile)) + QStringLiteral(" informiert."));
        // The import is armed only after the request file was written, so a failed write leaves it
        // untouched.
        acquisition.autoImport.requestChannelData();
        if (acquisition.startImportTimer) acquisition.startImportTimer();
        return true;
    }
    return false;
}

}  // namespace karstell
