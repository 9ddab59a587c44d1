// Helpers shared by the manual backup and the restore: the test of the backup directory,
// the writer of backup files, the backup log and the content of a backup file.
#pragma once

#include "base/tdatetime.h"

#include <QByteArray>
#include <QString>

namespace karstell {

class ServerContext;

// `dir` with exactly one final '/' (a final '\' is kept as the operator typed it).
QString withFinalSeparator(QString dir);

// The drive test of the original, for directories: Usable; NoMedium (missing or not
// readable: "Keine Diskette im Laufwerk !"); ReadOnly (exists but cannot be written, only
// asked for when writing); NotUsable (something else than a directory).
enum class DriveState { Usable, NoMedium, ReadOnly, NotUsable };
DriveState testBackupDrive(const QString& dir, bool forWriting);
// Shows the message of a state other than Usable; returns true for Usable.
bool reportDriveState(ServerContext& ctx, DriveState state);

// Writes whole records to a backup file.
//  - createBeside: a new temporary file beside `target`; commit() syncs it and renames it
//    over the target, discard() removes it. The old target is untouched until commit().
//  - openForAppend: the existing regular file (never through a link); truncateBack() cuts
//    it to the length it had when opened.
class BackupFileWriter {
public:
    BackupFileWriter() = default;
    ~BackupFileWriter();
    BackupFileWriter(const BackupFileWriter&) = delete;
    BackupFileWriter& operator=(const BackupFileWriter&) = delete;

    bool createBeside(const QString& target);
    bool openForAppend(const QString& target);
    bool write(const QByteArray& record);
    // Flushes the file to disk (fdatasync).
    bool sync();
    bool commit();
    void discard();
    bool truncateBack();
    void close();
    bool isOpen() const { return fd_ >= 0; }
    qint64 initialSize() const { return initialSize_; }

private:
    int fd_ = -1;
    QString target_;
    QByteArray temp_;
    qint64 initialSize_ = 0;
    qint64 size_ = 0;
};

// The period a backup file holds. Missing: the file could not be opened; Unreadable: a
// record could not be read, or the length is no whole number of records.
struct BackupFileRange {
    enum class State { Ok, Empty, Missing, Unreadable } state = State::Missing;
    qint64 records = 0;
    TDateTime first = 0;
    TDateTime last = 0;
};
BackupFileRange readBackupFileRange(const QString& path);

// Appends "dd.mm.yyyy : <dir>" to the plant's backup log (created when missing). Returns
// the line, or an empty string when it could not be written.
QString appendBackupLog(ServerContext& ctx, int plant, const QString& dir);

// Flushes an open file descriptor's data to disk.
bool syncDescriptor(int fd);

}  // namespace karstell
