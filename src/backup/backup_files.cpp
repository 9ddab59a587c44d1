/*
 * Provides the file-level pieces of backup and restore: a probe of a backup directory, a record
 * writer, a reader of the period a backup file covers, and the plant's backup log. The writer
 * works in one of two modes. It either builds a temporary file that commit() syncs and renames
 * over the target, or it appends to an existing regular file and can cut it back to its opening
 * length. Writes use pwrite at a tracked size instead of the file position. Files are opened
 * non-blocking and checked with fstat, so anything but a regular file is refused.
 */
#include "backup/backup_files.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "diary/data32_format.h"
#include "diary/diary_record.h"

#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karstell {
namespace {

// The backup log only grows; a log far beyond this is no log of ours.
constexpr qint64 kMaxBackupLogSize = 16LL * 1024 * 1024;

// Reads record `index` at byte offset index * kRecordSize with pread, looping over short reads and
// EINTR. Reading record 2, for example, starts at 2 * kRecordSize.
bool readRecordAt(int fd, qint64 index, DiaryRecord& out) {
    std::array<unsigned char, data32::kRecordSize> bytes{};
    const off_t offset = static_cast<off_t>(index) * static_cast<off_t>(data32::kRecordSize);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means the file ended inside the record; that and any other error give
        // false.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    out = DiaryRecord::fromBytes(bytes.data());
    return true;
}

}  // namespace

QString withFinalSeparator(QString dir) {
    if (!dir.endsWith('/') && !dir.endsWith('\\')) dir += '/';
    return dir;
}

DriveState testBackupDrive(const QString& dir, bool forWriting) {
    // An empty path tests the current directory.
    QString trimmed = dir.isEmpty() ? QStringLiteral(".") : dir;
    // "file/" would report "not a directory" as a missing path.
    while (trimmed.size() > 1 && trimmed.endsWith('/')) trimmed.chop(1);
    const QByteArray path = QFile::encodeName(trimmed);
    struct stat st {};
    // A missing path counts as no medium, and so does a directory that cannot be read or entered
    // (checked below).
    if (::stat(path.constData(), &st) != 0) return DriveState::NoMedium;
    if (!S_ISDIR(st.st_mode)) return DriveState::NotUsable;
    if (::access(path.constData(), R_OK | X_OK) != 0) return DriveState::NoMedium;
    // Write access is checked only when asked for, so a read-only directory still counts as Usable
    // for reading.
    if (forWriting && ::access(path.constData(), W_OK | X_OK) != 0) return DriveState::ReadOnly;
    return DriveState::Usable;
}

bool reportDriveState(ServerContext& ctx, DriveState state) {
    switch (state) {
        case DriveState::Usable:
            return true;
        case DriveState::NoMedium:
            ctx.ui.showMessage(QStringLiteral("Keine Diskette im Laufwerk !"));
            return false;
        case DriveState::ReadOnly:
            ctx.ui.showMessage(QStringLiteral("Kann Sicherungslaufwerk nicht beschreiben ! Schreibschutz entfernen."));
            return false;
        case DriveState::NotUsable:
            ctx.ui.showMessage(QStringLiteral("Diskette ist nicht formatiert!"));
            return false;
    }
    // Reached only for a value outside the four listed states.
    return false;
}

BackupFileWriter::~BackupFileWriter() {
    // A writer left open was neither committed nor kept: a temporary file goes away.
    if (!temp_.isEmpty()) discard();
    close();
}

bool BackupFileWriter::createBeside(const QString& target) {
    close();
    target_ = target;
    // mkostemp replaces the six X characters in place, so temp_ must stay a writable byte array
    // that ends in "XXXXXX".
    temp_ = QFile::encodeName(target) + ".~XXXXXX";
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        temp_.clear();
        return false;
    }
    ::fchmod(fd_, static_cast<mode_t>(kSharedFileMode));
    // A new file starts empty, so truncateBack would cut it back to zero bytes.
    initialSize_ = size_ = 0;
    return true;
}

bool BackupFileWriter::openForAppend(const QString& target) {
    close();
    target_ = target;
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps a FIFO
    // from blocking the open; the fstat check below then rejects any non-regular file.
    fd_ = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return false;
    }
    // Appending starts at the current end, and this length is also the point truncateBack returns
    // to.
    initialSize_ = size_ = st.st_size;
    return true;
}

bool BackupFileWriter::write(const QByteArray& record) {
    if (fd_ < 0) return false;
    qint64 done = 0;
    while (done < record.size()) {
        // Each chunk is written at size_ + done, so every record starts right behind the last
        // complete one, whatever the file position is.
        const ssize_t n = ::pwrite(fd_, record.constData() + done, static_cast<std::size_t>(record.size() - done),
                                   static_cast<off_t>(size_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // What was written of this record is cut off again by the caller.
            return false;
        }
        done += n;
    }
    // size_ moves on only after a whole record has been written, so a failed write leaves size_ at
    // the start of that record.
    size_ += done;
    return true;
}

bool BackupFileWriter::sync() { return fd_ >= 0 && syncDescriptor(fd_); }

bool BackupFileWriter::commit() {
    // Only a writer made by createBeside has a temporary name, so an append writer cannot commit.
    if (fd_ < 0 || temp_.isEmpty()) return false;
    // The data is synced and the descriptor closed before the rename, so the file that appears
    // under the target name already has its content on disk. Either failure removes the temporary
    // file.
    if (!sync() || ::close(fd_) != 0) {
        fd_ = -1;
        discard();
        return false;
    }
    fd_ = -1;
    if (::rename(temp_.constData(), QFile::encodeName(target_).constData()) != 0) {
        discard();
        return false;
    }
    temp_.clear();
    // Syncs the parent directory so that the rename itself reaches the disk.
    syncDirectory(QFileInfo(target_).absolutePath());
    return true;
}

void BackupFileWriter::discard() {
    close();
    // Only the temporary name is ever unlinked; the target of an append writer is never removed.
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    temp_.clear();
}

bool BackupFileWriter::truncateBack() {
    if (fd_ < 0) return false;
    // Cuts the file back to the length recorded when it was opened, then syncs, so that a partial
    // record is removed from the disk as well.
    if (::ftruncate(fd_, static_cast<off_t>(initialSize_)) != 0) return false;
    size_ = initialSize_;
    return sync();
}

void BackupFileWriter::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

BackupFileRange readBackupFileRange(const QString& path) {
    BackupFileRange range;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // A file that cannot be opened, or is not a regular file, leaves the state at Missing.
    if (fd < 0) return range;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return range;
    }
    const qint64 size = st.st_size;
    // Counts whole records only. A size of 3 * kRecordSize + 5, for example, gives 3 records and a
    // remainder, and the state stays Unreadable.
    range.records = size / static_cast<qint64>(data32::kRecordSize);
    // Once the file is open, Unreadable is the default; only the branches below raise it to Empty
    // or Ok.
    range.state = BackupFileRange::State::Unreadable;
    DiaryRecord first, last;
    if (size % static_cast<qint64>(data32::kRecordSize) != 0) {
        // A torn last record: nothing may be appended behind it.
    } else if (range.records == 0) {
        range.state = BackupFileRange::State::Empty;
    } else if (readRecordAt(fd, 0, first) && readRecordAt(fd, range.records - 1, last) && first.date(range.first) &&
               last.date(range.last)) {
        range.state = BackupFileRange::State::Ok;
    }
    ::close(fd);
    return range;
}

QString appendBackupLog(ServerContext& ctx, int plant, const QString& dir) {
    // The line holds the current date and the directory exactly as passed in.
    const QString line = formatDate(ctx.clock.now()) + QStringLiteral(" : ") + dir;
    // Looking the log up without regard to case reuses an existing log whose name differs in case
    // only.
    const QString path = resolveCaseInsensitive(ctx.config.plantDir(plant), QStringLiteral("SICHERUNGSLOG.TGB"));
    QByteArray content;
    const RegularFileRead read = readRegularFile(path, kMaxBackupLogSize, LinkRule::WithinDirectory);
    if (read.status == FileStatus::Regular) {
        content = read.bytes;
    } else if (read.status != FileStatus::Missing) {
        return QString();  // never replace a log that could not be read
    }
    // A last line without a line break is closed first, so that the new entry starts on a line of
    // its own.
    if (!content.isEmpty() && !content.endsWith('\n')) content += "\r\n";
    content += toCp1252(line) + "\r\n";
    // The whole content, old lines plus the new one, is written back through writeFileAtomic.
    if (!writeFileAtomic(path, content)) return QString();
    return line;
}

bool syncDescriptor(int fd) {
    int rc = 0;
    // fdatasync is retried while a signal interrupts it; any other error returns false.
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

}  // namespace karstell
