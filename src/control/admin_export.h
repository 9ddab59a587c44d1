// karstell-admin export: the diary export (backup/diary_export.h) as the administration
// channel runs it. The request names the plant, the period ("from", "to": dd.mm.yyyy), the
// parameters ("params": "all" or an array of value indexes), the format ("csv" or "xlsx")
// and the target ("out": an absolute path, resolved by the client; the server writes it,
// and the channel only lets the server's own user or root in). An existing target is
// replaced only with "yes"; never one of the server's own files, a file inside a plant
// directory or anything that is not a regular file. Progress and the engine's messages are streamed; the result
// carries the file, the days and the parameter count.
//
// Like the commands that change plant data, the export is a job of the channel: it holds
// the data-management flag while it runs and is refused with "Datenverwaltung ist bereits
// aktiv !" while a dialog or another job holds the slot (AdminCommands).
#pragma once

#include "control/admin_commands.h"

#include <QJsonObject>

namespace karstell {

QJsonObject runExportCommand(AdminDeps& deps, const QJsonObject& request, const AdminCommands::Emit& report);

}  // namespace karstell
