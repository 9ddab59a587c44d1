/*
 * Carries out one step of record-based file access on a POSIX descriptor and records the outcome
 * as an I/O result code in the descriptor instead of throwing. PerformFileStep dispatches on the
 * step: Assign only marks the descriptor, Reset and Rewrite open the file and record its size,
 * Seek moves the record position, Read and Write transfer recordCount records at that position,
 * and Close and Erase release the file. Positions and sizes are counted in records of recordSize
 * bytes. The two RunFileStep variants wrap it and report a nonzero result or secondary code
 * through the log or a notice.
 */
#include "diary/file_access.h"

#include "base/server_context.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace karstell {
namespace {

// An errno value with no code of its own passes through unchanged, so ENOSPC reaches the caller as
// is. A non-positive value becomes kDiskWriteError.
int resultFromErrno(int err) {
    switch (err) {
        case ENOENT:
            return io_result::kFileNotFound;
        case ENOTDIR:
            return io_result::kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case ELOOP:
            return io_result::kAccessDenied;
        case EBADF:
            return io_result::kInvalidHandle;
        default:
            return err > 0 ? err : io_result::kDiskWriteError;
    }
}

int openFile(FileAccessDescriptor& d, int flags) {
    const QByteArray path = QFile::encodeName(d.fileName);
    int fd = -1;
    // The open is retried after EINTR. The mode 0644 matters only when Rewrite passes O_CREAT.
    do {
        // A link is never followed: the diary under the name is the file itself or none.
        fd = ::open(path.constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool transfer(FileAccessDescriptor& d, bool write) {
    if (d.fd < 0) {
        d.result = io_result::kNotOpen;
        return false;
    }
    if (d.buffer == nullptr || d.recordCount < 0) {
        d.result = io_result::kInvalidHandle;
        return false;
    }
    // The byte count and the offset both come from whole records: with recordSize 2024, filePos 3
    // and recordCount 2, the transfer covers 4048 bytes starting at byte 6072.
    const std::size_t bytes = static_cast<std::size_t>(d.recordSize) * static_cast<std::size_t>(d.recordCount);
    const off_t offset = static_cast<off_t>(d.filePos) * d.recordSize;
    std::size_t done = 0;
    // pread and pwrite may move fewer bytes than asked, so the loop continues from where the last
    // call stopped. Neither call moves the descriptor's own offset.
    while (done < bytes) {
        const ssize_t n = write ? ::pwrite(d.fd, d.buffer + done, bytes - done, offset + static_cast<off_t>(done))
                                : ::pread(d.fd, d.buffer + done, bytes - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            d.result = resultFromErrno(errno);
            d.secondary = d.result;
            return false;
        }
        // A zero return means the file ended before the last record was complete (read) or nothing
        // more could be written. Bytes moved before that stay moved, and filePos is left
        // unchanged.
        if (n == 0) {
            d.result = write ? io_result::kDiskWriteError : io_result::kReadPastEnd;
            d.secondary = d.result;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // A write past the known end grows fileSize, and Seek relies on that value.
    d.filePos += d.recordCount;
    if (write && d.filePos > d.fileSize) d.fileSize = static_cast<std::int32_t>(d.filePos);
    return true;
}

}  // namespace

FileAccessDescriptor::~FileAccessDescriptor() {
    if (fd >= 0) ::close(fd);
}

bool FileAccessDescriptor::querySize(std::int32_t& records) {
    if (fd < 0 || recordSize == 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // Only whole records count: a 5000-byte file with 2024-byte records reports 2.
    records = static_cast<std::int32_t>(st.st_size / recordSize);
    return true;
}

QString fileStepName(FileStep step) {
    switch (step) {
        case FileStep::Assign:
            return QStringLiteral("ASSIGN");
        case FileStep::Reset:
            return QStringLiteral("RESET");
        case FileStep::Rewrite:
            return QStringLiteral("REWRITE");
        case FileStep::Seek:
            return QStringLiteral("SEEK");
        case FileStep::Read:
            return QStringLiteral("READ");
        case FileStep::Write:
            return QStringLiteral("WRITE");
        case FileStep::Close:
            return QStringLiteral("CLOSE");
        case FileStep::Erase:
            return QStringLiteral("ERASE");
    }
    return QStringLiteral("?");
}

void PerformFileStep(FileAccessDescriptor& d) {
    // Both codes start from a known state on every step, so codes from an earlier step never reach
    // this step's report.
    d.result = io_result::kPending;
    d.secondary = 0;
    switch (d.step) {
        case FileStep::Assign:
            d.assigned = true;
            d.result = io_result::kOk;
            return;
        case FileStep::Reset:
        case FileStep::Rewrite: {
            if (!d.assigned || d.recordSize == 0) {
                d.result = io_result::kNotAssigned;
                return;
            }
            // A descriptor still open from an earlier Reset or Rewrite is closed first, so
            // reopening does not leave it behind.
            if (d.fd >= 0) {
                ::close(d.fd);
                d.fd = -1;
            }
            int flags = O_RDWR;
            // Rewrite always creates or truncates the file for reading and writing, whatever
            // openMode says; only Reset follows the mode.
            if (d.step == FileStep::Rewrite) {
                flags = O_RDWR | O_CREAT | O_TRUNC;
            } else if (d.openMode == FileMode::Read) {
                flags = O_RDONLY;
            } else if (d.openMode == FileMode::Write) {
                flags = O_WRONLY;
            }
            d.fd = openFile(d, flags);
            if (d.fd < 0) {
                d.result = resultFromErrno(errno);
                return;
            }
            d.filePos = 0;
            d.result = io_result::kOk;
            std::int32_t size = 0;
            // A failed size query does not undo the open. result stays kOk and only secondary
            // carries the error, which still makes RunFileStep report it.
            if (d.querySize(size)) {
                d.fileSize = size;
            } else {
                d.secondary = resultFromErrno(errno);
            }
            return;
        }
        case FileStep::Seek: {
            if (d.fd < 0) {
                d.result = io_result::kNotOpen;
                return;
            }
            // The size known since the open (writes keep it up to date) decides first; only a
            // position beyond it asks the file, which another program may have extended.
            std::int32_t size = d.fileSize;
            if (d.position > size && !d.querySize(size)) {
                d.result = resultFromErrno(errno);
                return;
            }
            // A position equal to the size is accepted, which places the next Write at the end of
            // the file.
            if (d.position < 0 || d.position > size) {
                d.result = io_result::kSeekError;
                return;
            }
            d.filePos = d.position;
            d.result = io_result::kOk;
            return;
        }
        case FileStep::Read:
            if (transfer(d, false)) d.result = io_result::kOk;
            return;
        case FileStep::Write:
            if (transfer(d, true)) d.result = io_result::kOk;
            return;
        case FileStep::Close:
            if (d.fd < 0) {
                d.result = io_result::kNotOpen;
                return;
            }
            // fd is cleared even when close fails, so the same descriptor number is never closed a
            // second time.
            d.result = ::close(d.fd) == 0 ? io_result::kOk : resultFromErrno(errno);
            d.fd = -1;
            return;
        case FileStep::Erase: {
            if (d.fd >= 0) {
                ::close(d.fd);
                d.fd = -1;
            }
            const QByteArray path = QFile::encodeName(d.fileName);
            d.result = ::unlink(path.constData()) == 0 ? io_result::kOk : resultFromErrno(errno);
            return;
        }
    }
}

void RunFileStep(ServerContext& ctx, bool report, FileAccessDescriptor& d, int mode) {
    // Mode 0 is read, 1 is write and any other value is read/write. The mode only takes effect on
    // a following Reset.
    d.openMode = (mode == 0) ? FileMode::Read : (mode == 1) ? FileMode::Write : FileMode::ReadWrite;
    PerformFileStep(d);
    if ((d.result != 0 || d.secondary != 0) && report) {
        ctx.log.LogLine(QStringLiteral("Fehler bei Zugriff auf ") + d.fileName + QStringLiteral(" mit ") +
                        fileStepName(d.step));
    }
}

void RunFileStep(ServerContext& ctx, bool report, FileAccessDescriptor& d) {
    // This variant keeps whatever openMode the descriptor already holds.
    PerformFileStep(d);
    if ((d.result != 0 || d.secondary != 0) && report) {
        ctx.ui.showNotice(QStringLiteral("Fehler bei Zugriff auf ") + d.fileName);
    }
}

}  // namespace karstell
