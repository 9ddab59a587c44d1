#include "net/write_commands.h"

#include "base/file_util.h"
#include "base/log_text.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "diary/data32_format.h"
#include "diary/diary_file.h"
#include "net/client_session.h"
#include "net/command_support.h"
#include "net/dispatcher.h"
#include "net/replies.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <optional>

namespace karstell {
namespace {

// Sizes of the opaque report blocks.
constexpr std::int32_t kMonthlyReportSize = 11881;
constexpr std::int32_t kAnnualReportSize = 11132;

void reply(const Request& request, bool ok) { SendStatusReply(request.client, ok, QByteArray(), 0); }

QByteArray dataOf(const Request& request) {
    return QByteArray(reinterpret_cast<const char*>(request.data), request.length);
}

// mm and yyyy of the request's date field as received (characters 4-5 and 7-10).
QString monthText(const Request& request) { return request.dateText.mid(3, 2); }
QString yearText(const Request& request) { return request.dateText.mid(6, 4); }

// A stored date field as the record readers take it: truncated, 0..65535. Anything else
// (a huge, negative or non-finite value) is no date at all.
std::optional<int> dateField(double value) {
    if (!std::isfinite(value) || value <= -1.0 || value >= 65536.0) return std::nullopt;
    return static_cast<int>(std::trunc(value));
}

// The target of a report or file write inside the plant's directory (or, for "WX" of plant
// 0, the data base directory). Logs and gives nullopt for a plant or name that would leave
// the data directory.
std::optional<QString> targetPath(ServerContext& ctx, const Request& request, const QString& fileName,
                                  bool baseForPlantZero) {
    const auto plant = requestPlant(ctx, request.plant);
    if (!plant) return std::nullopt;
    const QString dir = (baseForPlantZero && *plant == 0) ? ctx.config.startDir : plantDirectory(ctx, *plant);
    return fileInDirectory(ctx, dir, fileName);
}

// A workstation may replace or delete a regular, non-executable file that is not one of the
// server's own. Never a link (it would be written through or point the next reader
// elsewhere), a directory, pipe or device, and never a program.
bool refuseServerFile(ServerContext& ctx, const QString& path) {
    QString why;
    if (isServerOwnFile(ctx, path, FileUse::Replace)) {
        ctx.log.LogLine(QStringLiteral("Zugriff verweigert : ") + logSafe(path));
        return true;
    }
    const FileStatus status = inspectFile(path, LinkRule::Refuse);
    if (status == FileStatus::NotRegular) {
        why = QStringLiteral(" (keine reguläre Datei)");
    } else if (status == FileStatus::Regular && isExecutableRegularFile(path)) {
        why = QStringLiteral(" (ausführbare Datei)");
    } else if (status == FileStatus::Missing && pathEntryExists(path)) {
        why = QStringLiteral(" (keine reguläre Datei)");
    } else {
        return false;
    }
    ctx.log.LogLine(QStringLiteral("Zugriff verweigert : ") + logSafe(path) + why);
    return true;
}

// With the login switch on, the server's own configuration directory ("@_ANL0") is for the
// system administrator (level 1) only.
bool refusePlantZero(ServerContext& ctx, const Request& request) {
    if (!ctx.config.loginRequired || plantNumberFromDirName(request.plant) != 0) return false;
    const ClientSession& client = request.client;
    if (client.LoggedIn && client.UserLevel == 1) return false;
    ctx.log.LogLine(QStringLiteral("Befehl ") + logSafe(request.command) + QStringLiteral(" abgewiesen : PC ") +
                    client.peerAddr() + '/' + client.peerPort() +
                    QStringLiteral(" hat keine Berechtigung für @_ANL0 (Systemverwalter) !"));
    return true;
}

}  // namespace

FileWriteResult writeFileReplacing(const QString& path, const QByteArray& content) {
    const QFileInfo dir(QFileInfo(path).absolutePath());
    if (!dir.isDir() || !dir.isWritable()) return FileWriteResult::CannotCreate;
    return writeFileAtomic(path, content, nullptr, kSharedFileMode) ? FileWriteResult::Written
                                                                    : FileWriteResult::WriteFailed;
}

void writeDayRecord(ServerContext& ctx, const Request& request, const SessionList& sessions, bool recordDateRules) {
    ClientSession& client = request.client;
    if (request.length / 8 != data32::kValueCount) {
        ctx.log.LogLine(QStringLiteral("Datenblocklänge ist falsch !"));
        return;
    }
    if (!VerifyDataChecksum(client)) {
        ctx.log.LogLine(QStringLiteral("Echtdaten : Checksumme falsch !"));
        return;
    }
    client.RecordValues = DiaryRecord::fromBytes(request.data);
    // Refused like a checksum error: no answer, the day stays as it is.
    for (int index = 1; index <= data32::kLockIndex; ++index) {
        if (!data32::isStorableValue(client.RecordValues[index])) {
            ctx.log.LogLine(QStringLiteral("Echtdaten : unzulässiger Wert bei Index ") + QString::number(index) +
                            QStringLiteral(" !"));
            return;
        }
    }
    const auto day = dateField(client.RecordValues[data32::kDayIndex]);
    const auto month = dateField(client.RecordValues[data32::kMonthIndex]);
    const auto year = dateField(client.RecordValues[data32::kYearIndex]);
    if (!day || !month || !year) {
        ctx.log.LogLine(QStringLiteral("Error in CliSocketDataComplete !"));
        return;
    }
    TDateTime recordDate = 0.0;
    if (!tryEncodeDate(*year, *month, *day, recordDate)) {
        ctx.log.LogLine(QStringLiteral("Fehlerhaftes Datum !"));
        return;
    }

    TDateTime headerDate = request.date;
    if (recordDateRules) {
        // "DZ": the record names its own day, and the workstation now shows that day.
        headerDate = recordDate;
        client.ClientDate = recordDate;
    }
    if (headerDate != recordDate) {
        ctx.log.LogLine(QStringLiteral("Schwerer Fehler b. Schreiben : Header-Datum <> Datenblock-Datum !"));
        return;
    }
    if (client.ClientPlant != request.plant) {
        ctx.log.LogLine(QStringLiteral("Schwerer Fehler b. Schreiben : ClientAnlage <> ") + logSafe(request.plant));
    }
    if (client.ClientDate != recordDate) {
        // Written on: Schreiben refuses it, because the day on disk is not the day last read.
        ctx.log.LogLine(QStringLiteral("Schwerer Fehler b. Schreiben : Clientdatum <> ") + formatDate(recordDate));
    }
    ctx.log.LogLine(QStringLiteral("PC ") + client.peerAddr() + '/' + client.peerPort() +
                    QStringLiteral(" schreibt -> ") + logSafe(request.plant) + QStringLiteral(" : ") +
                    formatDate(client.ClientDate));

    bool written = false;
    const auto plant = requestPlant(ctx, request.plant);
    if (plant) {
        FlagGuard busy(ctx.flags.serverBusy);
        DiaryFile file(ctx);
        file.CurrentRecord = client.RecordValues;
        if (!file.open(DiaryFile::pathForPlant(ctx, ctx.config.plantDirName(*plant)))) {
            ctx.log.LogLine(QStringLiteral("TCP-Modul : Fehler beim Öffnen der Datei !"));
        } else {
            std::uint16_t recordNo = 0;
            if (file.SucheDaten(*year, *month, *day, recordNo)) {
                file.CurrentDate = client.ClientDate;
                written = file.Schreiben(recordNo);
                // "OK" only for a record that is on disk.
                if (written && !file.sync()) {
                    ctx.log.LogLine(QStringLiteral("Fehler beim Schreiben von : ") + file.fileName());
                    written = false;
                }
            }
            file.close();
        }
    }
    reply(request, written);
    // Only the writer's own plant and day can have been written (Schreiben checks the day).
    if (written) NotifyRecordChanged(ctx, sessions, client, *plant, recordDate, kBroadcastText);
}

// Replaces the file with the request's data block and answers; `writeFailure` is logged
// when the data could not be written.
void writeAndReply(ServerContext& ctx, const Request& request, const QString& path, const QString& writeFailure) {
    ctx.log.LogLine(QStringLiteral("Schreiben : ") + logSafe(path));
    switch (writeFileReplacing(path, dataOf(request))) {
        case FileWriteResult::Written:
            reply(request, true);
            return;
        case FileWriteResult::CannotCreate:
            ctx.log.LogLine(QStringLiteral("Datei kann nicht erstellt werden !"));
            break;
        case FileWriteResult::WriteFailed:
            ctx.log.LogLine(writeFailure);
            break;
    }
    reply(request, false);
}

void writeReport(ServerContext& ctx, const Request& request) {
    const bool monthly = request.header.command == "WM";
    const std::int32_t size = monthly ? kMonthlyReportSize : kAnnualReportSize;
    if (request.length != size) {
        ctx.log.LogLine(monthly ? QStringLiteral("Monatsberichtslänge ist falsch !")
                                : QStringLiteral("Jahresberichtslänge ist falsch !"));
        return;
    }
    if (!VerifyDataChecksum(request.client)) {
        ctx.log.LogLine(monthly ? QStringLiteral("Monatsbericht : Checksumme falsch !")
                                : QStringLiteral("Jahresbericht : Checksumme falsch !"));
        return;
    }
    const QString fileName =
        monthly ? QStringLiteral("LB") + monthText(request) + yearText(request) + QStringLiteral(".TGB")
                : QStringLiteral("STAX") + yearText(request) + QStringLiteral(".TGB");
    const auto path = targetPath(ctx, request, fileName, false);
    if (!path || refusePlantZero(ctx, request) || refuseServerFile(ctx, *path)) {
        reply(request, false);
        return;
    }
    writeAndReply(ctx, request, *path,
                  monthly ? QStringLiteral("Fehler beim Schreiben des Monatsberichts !")
                          : QStringLiteral("Fehler beim Schreiben des Jahresberichts !"));
}

void writeNamedFile(ServerContext& ctx, const Request& request) {
    if (request.length <= 0) {
        // An empty block deletes the named file of the plant directory, for plant 0 too.
        // Without a name there is nothing to delete.
        if (request.name.isEmpty()) {
            reply(request, true);
            return;
        }
        const auto path = targetPath(ctx, request, request.name, false);
        if (!path || refusePlantZero(ctx, request) || refuseServerFile(ctx, *path)) {
            reply(request, false);
            return;
        }
        bool ok = true;
        if (QFileInfo::exists(*path)) {
            ctx.log.LogLine(QStringLiteral("Hinweis : Datei ") + logSafe(*path) +
                            QStringLiteral(" (Dateilänge < 1) wird gelöscht !"));
            if (!QFile::remove(*path)) {
                ctx.log.LogLine(QStringLiteral("Fehler beim Löschen !"));
                ok = false;
            }
        }
        reply(request, ok);
        return;
    }

    if (!VerifyDataChecksum(request.client)) {
        ctx.log.LogLine(logSafe(request.name) + QStringLiteral(" : Checksumme falsch !"));
        return;
    }
    const bool monthFile = request.header.command == "WB";
    const QString fileName =
        monthFile ? QStringLiteral("B_") + monthText(request) + yearText(request) + QStringLiteral(".TGB")
                  : request.name;
    const auto path = targetPath(ctx, request, fileName, !monthFile);
    if (!path || refusePlantZero(ctx, request) || refuseServerFile(ctx, *path)) {
        reply(request, false);
        return;
    }
    writeAndReply(ctx, request, *path, QStringLiteral("Fehler beim Schreiben von : ") + logSafe(request.name));
}

void registerWritingCommands(Dispatcher& dispatcher, SessionProvider sessions) {
    auto day = [sessions](bool recordDateRules) {
        return [sessions, recordDateRules](ServerContext& ctx, const Request& request) {
            writeDayRecord(ctx, request, sessions ? sessions() : SessionList{}, recordDateRules);
        };
    };
    dispatcher.setHandler("DW", day(false));
    dispatcher.setHandler("DZ", day(true));
    dispatcher.setHandler("WM", writeReport);
    dispatcher.setHandler("WJ", writeReport);
    dispatcher.setHandler("WB", writeNamedFile);
    dispatcher.setHandler("WX", writeNamedFile);
}

}  // namespace karstell
