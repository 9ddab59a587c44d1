// Files that other programs and workstations put into our directories are taken only when
// they are regular files: a symbolic link is never written through, a pipe or device is
// never opened for reading (that would block the one event-loop thread), and every read is
// bounded before anything is allocated.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace karstell {

// How a symbolic link at the named path is treated when reading.
enum class LinkRule {
    // Refused: files named by workstations are opened without following links.
    Refuse,
    // Followed only when its target is a file of the same directory (resolved paths).
    WithinDirectory,
};

enum class FileStatus {
    Regular,      // a regular file (read when asked)
    Missing,      // nothing under that name, or a dangling link
    NotRegular,   // a directory, pipe, socket, device, or a link the rule refuses
    LinkOutside,  // a link whose target lies outside the file's own directory
    TooLarge,     // larger than the bound; nothing read
    ReadError,    // opened but not read completely
};

// A short German text for log lines ("keine reguläre Datei", ...).
QString fileStatusText(FileStatus status);

struct RegularFileRead {
    FileStatus status = FileStatus::Missing;
    QByteArray bytes;  // only for Regular
    qint64 size = 0;   // the size found (also for TooLarge)
};

// Opens `path` without blocking and without following a final link (except as `links`
// allows), checks the type after opening and reads at most `maxSize` bytes. A file that
// is larger gives TooLarge without reading it.
RegularFileRead readRegularFile(const QString& path, qint64 maxSize, LinkRule links);

// The checks of readRegularFile without the read: a read-only descriptor (close-on-exec)
// of the regular file, or -1 with `status` telling why not (TooLarge with `size` set).
// The caller closes the descriptor.
int openRegularFile(const QString& path, qint64 maxSize, LinkRule links, FileStatus& status, qint64& size);

// Only the check of readRegularFile (lstat, and for an allowed link the target): Regular,
// Missing, NotRegular or LinkOutside. `size` receives the size of a regular file.
FileStatus inspectFile(const QString& path, LinkRule links, qint64* size = nullptr);

// True when something exists under `path` itself (a dangling link counts).
bool pathEntryExists(const QString& path);

// lstat of the entry itself: true when it is a regular file with an execute bit.
bool isExecutableRegularFile(const QString& path);

// Flushes the directory entry changes of `dir` (after a rename or create) to disk. False
// (errno set) when the directory cannot be opened or the sync fails; a file system that
// cannot sync directories at all counts as done.
bool syncDirectory(const QString& dir);

}  // namespace karstell
