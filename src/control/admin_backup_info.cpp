/*
 * Answers the backup-info request. It checks that a file path was given and that it is absolute,
 * then inspects the backup file through a ServerContext whose messages go to a private AdminUi. It
 * replies with the plant name the file names, its first and last day and its record count; on
 * failure the error is the last message the inspection showed.
 */
#include "control/admin_backup_info.h"

#include "backup/manual_backup.h"
#include "base/server_context.h"
#include "base/tdatetime.h"
#include "control/admin_ui.h"
#include "control/control_protocol.h"

#include <QDir>

namespace karstell {

QJsonObject runBackupInfoCommand(ServerContext& ctx, const QJsonObject& request) {
    const QString file = request.value(QStringLiteral("file")).toString();
    if (file.isEmpty()) return resultError(QStringLiteral("Keine Sicherungsdatei angegeben."));
    // The client resolves the path against its own working directory; the server's would
    // be another one.
    if (!QDir::isAbsolutePath(file))
        return resultError(QStringLiteral("Die Sicherungsdatei braucht einen absoluten Pfad."));
    // The false takes the place that the request's yes flag has in the other commands' AdminUi.
    AdminUi ui(false);
    // A ServerContext built from the server's with this ui, so what the inspection shows lands in
    // ui.messages() and can be returned as the error below.
    ServerContext context(ctx, ui);
    const BackupFileContent content = InspectBackupFile(context, file);
    if (!content.ok) {
        // A failed inspection that showed no message still gets a readable error text.
        return resultError(ui.messages().isEmpty() ? QStringLiteral("Fehler beim Lesen der Sicherungsdatei !")
                                                   : ui.messages().constLast());
    }
    return resultOk({{QStringLiteral("file"), file},
                     {QStringLiteral("plant"), content.origin.name},
                     {QStringLiteral("first"), formatDate(content.first)},
                     {QStringLiteral("last"), formatDate(content.last)},
                     {QStringLiteral("days"), content.records}});
}

}  // namespace karstell
