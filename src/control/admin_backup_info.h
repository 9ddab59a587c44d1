// karstell-admin backup-info: what "Sicherungsinhalt ? " shows of a backup file, for a
// backup file on the server's machine ("file": an absolute path, resolved by the client):
// the plant it came from and the first and last day it holds. It only reads, so it needs
// no data-management flag and runs beside a dialog or another command.
#pragma once

#include <QJsonObject>

namespace karstell {

class ServerContext;

QJsonObject runBackupInfoCommand(ServerContext& ctx, const QJsonObject& request);

}  // namespace karstell
