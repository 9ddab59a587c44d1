#include "control/admin_export.h"

#include "backup/diary_export.h"
#include "base/server_context.h"
#include "base/tdatetime.h"
#include "control/admin_ui.h"
#include "control/control_protocol.h"
#include "plants/plant_table.h"

#include <QDir>
#include <QJsonArray>

namespace karstell {
namespace {

bool dayArgument(const QJsonObject& request, const char* key, TDateTime& out) {
    if (!tryParseDate(request.value(QLatin1String(key)).toString(), out)) return false;
    out = dateOnly(out);
    return true;
}

}  // namespace

QJsonObject runExportCommand(AdminDeps& deps, const QJsonObject& request, const AdminCommands::Emit& report) {
    const int plant = request.value(QStringLiteral("plant")).toInt();
    if (plant < 1 || plant > deps.plants.count)
        return resultError(QStringLiteral("Anlage ") + QString::number(plant) + QStringLiteral(" gibt es nicht."));
    ExportRequest exportRequest;
    exportRequest.plantDirName = ServerConfig::plantDirName(plant);
    if (!dayArgument(request, "from", exportRequest.start) || !dayArgument(request, "to", exportRequest.end))
        return resultError(QStringLiteral("Ungültiges Datum (TT.MM.JJJJ)."));

    const QJsonValue params = request.value(QStringLiteral("params"));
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
    if (!QDir::isAbsolutePath(exportRequest.targetFile))
        return resultError(QStringLiteral("Die Zieldatei braucht einen absoluten Pfad."));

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
    if (!ui.unconfirmedQuestion().isEmpty()) return resultQuestion(ui.unconfirmedQuestion());
    QJsonObject error =
        resultError(ui.messages().isEmpty() ? QStringLiteral("Export nicht ausgeführt.") : ui.messages().constLast());
    error.insert(QStringLiteral("messages"), messages);
    return error;
}

}  // namespace karstell
