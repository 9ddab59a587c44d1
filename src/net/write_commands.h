// The writing commands of the workstations: one day record ("DW": the day last read, "DZ":
// the day the record names), monthly and annual reports of fixed size ("WM", "WJ") and
// other files ("WB": the month's B_ file, "WX": the file of the name field; both delete the
// named file when the data block is empty).
//
// Checks come in a fixed order, each with its log line. A request that fails a length,
// checksum or date check gets no answer at all; a write that cannot be done is answered
// "NO", a written one "OK". Files are written to a temporary name beside the target and
// renamed, so a failed write never leaves a truncated file behind.
#pragma once

#include "net/broadcasts.h"

#include <QByteArray>
#include <QString>

namespace karstell {

class Dispatcher;
class ServerContext;
struct Request;

// "DW" / "DZ". After a successful write every other connection that shows the same day
// of the same plant gets the change notice; `sessions` lists the connections.
void writeDayRecord(ServerContext& ctx, const Request& request, const SessionList& sessions, bool recordDateRules);
// "WM" and "WJ".
void writeReport(ServerContext& ctx, const Request& request);
// "WB" and "WX".
void writeNamedFile(ServerContext& ctx, const Request& request);

// Writes the file through a temporary file in the same directory.
enum class FileWriteResult { Written, CannotCreate, WriteFailed };
FileWriteResult writeFileReplacing(const QString& path, const QByteArray& content);

// Installs "DW", "DZ", "WM", "WB", "WX" and "WJ".
void registerWritingCommands(Dispatcher& dispatcher, SessionProvider sessions);

}  // namespace karstell
