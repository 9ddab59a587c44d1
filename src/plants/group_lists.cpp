/*
 * Rebuilds a plant's group list file from the group files in its directory: each matching file
 * contributes its base name as one CP1252 line ending in CRLF, and every step is logged.
 */
#include "plants/group_lists.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/server_context.h"

#include <QDir>

namespace karstell {

void rebuildGroupList(ServerContext& ctx, const QString& dir, const QString& extension, const QString& listName) {
    const QString listPath = resolveCaseInsensitive(dir, listName);
    ctx.log.LogLine(joinPath(dir, QStringLiteral("*.") + extension) + QStringLiteral(" --> ") + listPath);
    // Installations come from a case-insensitive file system: "a.cxp" is a group file too.
    const QStringList found =
        QDir(dir).entryList(QStringList{QStringLiteral("*.") + extension}, QDir::Files | QDir::Hidden | QDir::System,
                            QDir::Name | QDir::IgnoreCase);
    // No match returns before anything is written, so an existing list keeps its old names instead
    // of being emptied.
    if (found.isEmpty()) return;
    QByteArray content;
    for (const QString& file : found) {
        // section('.', 0, 0) keeps the text before the first dot, so "Pump.Alt.cxp" lists as
        // "Pump".
        const QString name = file.section('.', 0, 0);
        ctx.log.LogLine(name);
        content += toCp1252(name);
        content += "\r\n";
    }
    // A failed write is only logged, since the function has no result to pass it on.
    if (!writeFileIfChanged(listPath, content)) {
        ctx.log.LogLine(QStringLiteral("Fehler beim Suchen der Auswahl-Dateien !"));
    }
}

}  // namespace karstell
