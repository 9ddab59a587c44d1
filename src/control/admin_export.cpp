/*
 * Checks an export request one field at a time and turns the first bad one into an error result.
 * It then refuses an unsuitable target path, and only after that runs the diary export through an
 * AdminUi built from "yes". The UI's collected messages and any unconfirmed question decide the
 * shape of the final result.
 */
#include "control/admin_export.h"

#include "backup/diary_export.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "base/tdatetime.h"
#include "control/admin_ui.h"
#include "control/control_protocol.h"
#include "net/command_support.h"
#include "plants/plant_table.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace karstell {
namespace {

// Cuts the parsed date to its day, so the period runs over whole days; a missing key reaches
// tryParseDate as an empty string.
bool dayArgument(const QJsonObject& request, const char* key, TDateTime& out) {
    if (!tryParseDate(request.value(QLatin1String(key)).toString(), out)) return false;
    out = dateOnly(out);
    return true;
}

// The directory with symbolic links resolved (cleaned up as given when it does not exist).
QString resolvedDirectory(const QString& dir) {
    // canonicalFilePath is empty for a path that does not exist, so the fallback still gives an
    // absolute, cleaned path for the prefix test.
    const QFileInfo info(dir);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The server writes the export file itself, with its own rights: the target is refused like
// a workstation's write would be. Not one of the server's own files, nothing inside a plant
// directory (the diaries and definitions change only through their own commands), and
// nothing that exists and is not a regular file (a link, the socket, a directory).
QString refusedTarget(const ServerContext& ctx, const QString& path) {
    if (isServerOwnFile(ctx, path, FileUse::Replace))
        return QStringLiteral("Die Zieldatei ist eine Datei des Servers : ") + path;
    const QString base = resolvedDirectory(ctx.config.startDir);
    const QString dir = resolvedDirectory(QFileInfo(path).absolutePath());
    // The added "/" keeps a sibling such as "/srv/k2" from counting as inside "/srv/k"; a target
    // directly in the start directory passes.
    if (dir.startsWith(base + '/')) {
        static const QRegularExpression kPlantDir(QStringLiteral("^@_ANL[0-9]+$"),
                                                  QRegularExpression::CaseInsensitiveOption);
        // Only the first component below the start directory counts: base "/srv/k", dir
        // "/srv/k/@_anl3/sub" gives "@_anl3/sub", then "@_anl3", which the case-insensitive
        // pattern matches.
        if (kPlantDir.match(dir.mid(base.size() + 1).section('/', 0, 0)).hasMatch())
            return QStringLiteral("Die Zieldatei liegt in einem Anlagenverzeichnis : ") + path;
    }
    // A target that does not exist yet passes; an existing one must be a regular file, and links
    // are refused rather than followed.
    if (pathEntryExists(path) && inspectFile(path, LinkRule::Refuse) != FileStatus::Regular)
        return QStringLiteral("Die Zieldatei ist keine reguläre Datei : ") + path;
    return {};
}

}  // namespace

QJsonObject runExportCommand(AdminDeps& deps, const QJsonObject& request, const AdminCommands::Emit& report) {
    // A missing or non-numeric "plant" reads as 0 and so falls outside 1..count.
    const int plant = request.value(QStringLiteral("plant")).toInt();
    if (plant < 1 || plant > deps.plants.count)
        return resultError(QStringLiteral("Anlage ") + QString::number(plant) + QStringLiteral(" gibt es nicht."));
    ExportRequest exportRequest;
    exportRequest.plantDirName = ServerConfig::plantDirName(plant);
    if (!dayArgument(request, "from", exportRequest.start) || !dayArgument(request, "to", exportRequest.end))
        return resultError(QStringLiteral("Ungültiges Datum (TT.MM.JJJJ)."));

    const QJsonValue params = request.value(QStringLiteral("params"));
    // Non-numeric elements become index 0; an empty array is refused, while a missing "params" or
    // "all" leaves the list empty.
    if (params.isArray()) {
        for (const QJsonValue& v : params.toArray()) exportRequest.indexes.push_back(v.toInt());
        if (exportRequest.indexes.empty()) return resultError(QStringLiteral("Die Indexliste ist leer."));
    } else if (!params.isUndefined() && params.toString() != QLatin1String("all")) {
        return resultError(QStringLiteral("Parameter: all oder eine Liste von Indizes."));
    }
    const QString format = request.value(QStringLiteral("format")).toString(QStringLiteral("csv"));
    if (format != QLatin1String("csv") && format != QLatin1String("xlsx"))
        return resultError(QStringLiteral("Format: csv oder xlsx."));
    exportRequest.format = format == QLatin1String("xlsx") ? ExportFormat::Xlsx : ExportFormat::Csv;
    // The client resolves the path against its own working directory; the server's would
    // be another one.
    exportRequest.targetFile = request.value(QStringLiteral("out")).toString();
    // A missing "out" reads as an empty string, which is not absolute and is refused here.
    if (!QDir::isAbsolutePath(exportRequest.targetFile))
        return resultError(QStringLiteral("Die Zieldatei braucht einen absoluten Pfad."));
    const QString refused = refusedTarget(deps.ctx, exportRequest.targetFile);
    if (!refused.isEmpty()) {
        deps.ctx.log.LogLine(QStringLiteral("Verwaltungskommando export abgelehnt : ") + refused);
        return resultError(refused);
    }

    AdminUi ui(request.value(QStringLiteral("yes")).toBool());
    ui.onMessage = [&report](const QString& text) { report(messageEvent(text)); };
    ExportCallbacks callbacks;
    callbacks.progress = [&report](int percent) { report(progressEvent(percent)); };
    const ExportResult result = runDiaryExport(deps.ctx, deps.params, exportRequest, ui, callbacks);

    QJsonArray messages;
    for (const QString& m : ui.messages()) messages.append(m);
    if (result.ok()) {
        return resultOk({{QStringLiteral("file"), result.file},
                         {QStringLiteral("days"), result.days},
                         {QStringLiteral("parameters"), result.parameters},
                         {QStringLiteral("messages"), messages}});
    }
    // An unconfirmed question comes before any message, so the client learns what "yes" would
    // allow; otherwise the last message shown becomes the error.
    if (!ui.unconfirmedQuestion().isEmpty()) return resultQuestion(ui.unconfirmedQuestion());
    QJsonObject error =
        resultError(ui.messages().isEmpty() ? QStringLiteral("Export nicht ausgeführt.") : ui.messages().constLast());
    error.insert(QStringLiteral("messages"), messages);
    return error;
}

}  // namespace karstell
