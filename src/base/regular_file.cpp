/*
 * Opens and reads files only after pathToOpen has classified the name with lstat under a LinkRule.
 * inspectFile stops after that check. openRegularFile adds a non-blocking open, an fstat type
 * check and the size bound. readRegularFile then reads the whole file through that descriptor. The
 * remaining helpers answer existence and executability by lstat and flush a directory's entries
 * with fsync.
 */
#include "base/regular_file.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karstell {
namespace {

std::string nativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// For example, "a/b/c" gives "a/b", "c" gives "." and "/c" gives "/".
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string canonical(const std::string& path) {
    // With a null buffer realpath allocates the result, which is copied and freed; any failure, a
    // dangling link for instance, gives an empty string.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string out(real);
    std::free(real);
    return out;
}

// The path to open for `path` under the link rule: the path itself, or the resolved
// target of an allowed link. Empty with `status` set when it must not be opened.
std::string pathToOpen(const std::string& path, LinkRule links, FileStatus& status) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        status = FileStatus::Missing;
        return {};
    }
    if (!S_ISLNK(st.st_mode)) {
        status = S_ISREG(st.st_mode) ? FileStatus::Regular : FileStatus::NotRegular;
        return status == FileStatus::Regular ? path : std::string();
    }
    if (links == LinkRule::Refuse) {
        status = FileStatus::NotRegular;
        return {};
    }
    // The whole link chain is resolved, so a chain of links ending outside the directory is still
    // caught by the comparison below.
    const std::string target = canonical(path);
    if (target.empty()) {
        status = FileStatus::Missing;
        return {};
    }
    // Only the target's directory is compared with the link's resolved directory: "d/x" pointing
    // to "d/y" passes, and "d/x" pointing to "e/y" gives LinkOutside.
    if (parentOf(target) != canonical(parentOf(path))) {
        status = FileStatus::LinkOutside;
        return {};
    }
    status = FileStatus::Regular;
    return target;
}

}  // namespace

QString fileStatusText(FileStatus status) {
    switch (status) {
        case FileStatus::Regular:
            return QStringLiteral("reguläre Datei");
        case FileStatus::Missing:
            return QStringLiteral("nicht vorhanden");
        case FileStatus::NotRegular:
            return QStringLiteral("keine reguläre Datei");
        case FileStatus::LinkOutside:
            return QStringLiteral("Verknüpfung aus dem Verzeichnis hinaus");
        case FileStatus::TooLarge:
            return QStringLiteral("zu groß");
        case FileStatus::ReadError:
            return QStringLiteral("Lesefehler");
    }
    return {};
}

FileStatus inspectFile(const QString& path, LinkRule links, qint64* size) {
    FileStatus status = FileStatus::Missing;
    const std::string target = pathToOpen(nativePath(path), links, status);
    if (status == FileStatus::Regular && size != nullptr) {
        struct stat st {};
        *size = ::stat(target.c_str(), &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
    }
    return status;
}

int openRegularFile(const QString& path, qint64 maxSize, LinkRule links, FileStatus& status, qint64& size) {
    // Cleared first, so every failure except TooLarge reports size 0.
    size = 0;
    const std::string target = pathToOpen(nativePath(path), links, status);
    if (status != FileStatus::Regular) return -1;
    // Non-blocking, so that a pipe put there between the check and the open cannot hold
    // the thread; the type is checked again on the open descriptor.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ELOOP here means the final name became a link after the lstat.
        status =
            errno == ENOENT ? FileStatus::Missing : (errno == ELOOP ? FileStatus::NotRegular : FileStatus::ReadError);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        status = FileStatus::NotRegular;
        return -1;
    }
    size = static_cast<qint64>(st.st_size);
    // The bound is checked against the size of the opened descriptor, before anything is
    // allocated.
    if (size > maxSize) {
        ::close(fd);
        status = FileStatus::TooLarge;
        return -1;
    }
    return fd;
}

RegularFileRead readRegularFile(const QString& path, qint64 maxSize, LinkRule links) {
    RegularFileRead out;
    const int fd = openRegularFile(path, maxSize, links, out.status, out.size);
    if (fd < 0) return out;
    // The buffer is sized to the fstat size, so bytes appended later are not read, and a file that
    // shrank ends the loop early.
    out.bytes.resize(out.size);
    qint64 done = 0;
    while (done < out.size) {
        const ssize_t n = ::read(fd, out.bytes.data() + done, static_cast<std::size_t>(out.size - done));
        if (n < 0 && errno == EINTR) continue;
        // End of file (0) or an error other than EINTR stops the loop; the size comparison below
        // then decides.
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    // A short read gives ReadError and no bytes, never a truncated buffer.
    if (done != out.size) {
        out.bytes.clear();
        out.status = FileStatus::ReadError;
    }
    return out;
}

bool pathEntryExists(const QString& path) {
    struct stat st {};
    return ::lstat(nativePath(path).c_str(), &st) == 0;
}

bool isExecutableRegularFile(const QString& path) {
    struct stat st {};
    // 0111 accepts an execute bit for owner, group or others.
    return ::lstat(nativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

bool syncDirectory(const QString& dir) {
    const int fd =
        ::open(nativePath(dir.isEmpty() ? QStringLiteral(".") : dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // The fsync error is saved before close, which could overwrite errno.
    int code = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems (network shares, FUSE) cannot sync a directory at all; there is
    // nothing more to do for them. Anything else (EIO, ENOSPC) is a failure.
    if (code == EINVAL || code == ENOTSUP || code == ENOSYS) code = 0;
    // Set to 0 on success as well, including the ignored codes.
    errno = code;
    return code == 0;
}

}  // namespace karstell
