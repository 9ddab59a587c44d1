// Helpers the command handlers share: turning the plant and name fields of a request into
// paths without letting outside input leave the data directory, reading whole files, and
// the date range of a diary.
#pragma once

#include "base/regular_file.h"
#include "base/server_config.h"
#include "base/tdatetime.h"
#include "users/user_tables.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace karstell {

class ServerContext;
class DiaryFile;

// Plant number 0..99 of a plant field ("@_ANL0".."@_ANL99"). Anything else is logged as
// "Ungültige Anlage im Header : <field>" and gives nullopt.
std::optional<int> requestPlant(ServerContext& ctx, const QString& plantField);

// Directory of plant n in the data base directory (found case-insensitively), without a
// trailing separator. Plant 0 names a directory that normally does not exist.
QString plantDirectory(const ServerContext& ctx, int plant);

// `name` resolved in `dir` when it is a plain file name; otherwise logs
// "Ungültiger Dateiname : <name>" and gives nullopt.
std::optional<QString> fileInDirectory(ServerContext& ctx, const QString& dir, const QString& name);

// Files of the server itself that no workstation may read or replace over the file
// commands. Reading: the secrets of the user administration, the user file with its
// passwords and the single-instance lock (all in the data base directory). Replacing or
// deleting: those, the rights file, the configuration file (it holds the login switch)
// and every DATA32.TGB (day records change only through the
// day-record commands, which respect locked days). `path` is the resolved target.
enum class FileUse { Read, Replace };
bool isServerOwnFile(const ServerContext& ctx, const QString& path, FileUse use);

// Reads a whole regular file (see readRegularFile). nullopt when there is none (missing,
// a directory, pipe or device, or a link the rule refuses); `readError` is set when it
// could not be read completely or is larger than `maxSize` (nothing is read then).
struct FileContent {
    QByteArray bytes;
    qint64 size = 0;
    bool readError = false;
};
std::optional<FileContent> readWholeFile(const QString& path, qint64 maxSize, LinkRule links);

// Opens the diary of plant n for reading through the context's read handles: the exact
// name first, the case-insensitive match only when that fails (the common case costs no
// directory lookups).
bool openPlantDiary(const ServerContext& ctx, DiaryFile& file, int plant);

// Record count and the dates of the first and last record of an open diary. False when the
// diary is empty or one of the two records cannot be read or carries no valid date.
bool diaryRange(DiaryFile& file, std::int32_t& count, TDateTime& first, TDateTime& last);

}  // namespace karstell
