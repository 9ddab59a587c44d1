/*
 * Writes files so that they survive a crash. Content goes to a mkostemp temporary beside the
 * target, is synced with fdatasync, and is put in place by rename (or by link when an existing
 * target must stay). Then the directory is synced. writeFileAtomic, AtomicFileWriter::commit and
 * copyFile all end in commitTemporary; AtomicFileWriter keeps the descriptor and temporary name
 * between open(), write() and commit(), and discard() or the destructor removes an uncommitted
 * temporary. Helpers for joining paths, case-insensitive lookup, file-name checks and plant
 * directory names follow.
 */
#include "base/file_util.h"

#include "base/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karstell {
namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

bool fail(QString* error, int code) {
    if (error) *error = errnoText(code);
    return false;
}

// A new file beside `target`: the temporary name is written into `temp`.
int createTemporaryBeside(const QByteArray& target, QByteArray& temp, unsigned mode) {
    // mkostemp replaces the six X's in place, so temp ends up holding the real name; the same
    // directory keeps the later rename within one file system.
    temp = target + ".~XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    // fchmod sets exactly the requested mode, which the umask does not narrow, replacing the mode
    // mkostemp created the file with.
    if (fd >= 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int code = errno;
        ::close(fd);
        ::unlink(temp.constData());
        // close and unlink may overwrite errno, and the caller reports the saved code.
        errno = code;
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        // A signal before any byte was written is retried; partial writes just advance `done`.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // write returning 0 sets no errno, so EIO gives the caller a reason.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Syncs and closes the written temporary file and puts it in place of `target`: replacing
// whatever is there (a link is replaced itself, never written through), or only when
// nothing is (`noReplace`; EEXIST otherwise). The temporary file is gone afterwards.
bool commitTemporary(int fd, const QByteArray& temp, const QByteArray& target, bool noReplace) {
    int code = 0;
    // The first failure is kept, but close still runs so the descriptor is always released.
    if (::fdatasync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0) {
        if (noReplace) {
            // link() never replaces an existing entry.
            if (::link(temp.constData(), target.constData()) != 0) code = errno;
        } else if (::rename(temp.constData(), target.constData()) != 0) {
            code = errno;
        }
    }
    // After link both names point to the file, so with noReplace the temporary name is removed
    // even on success; after a successful rename it no longer exists.
    if (code != 0 || noReplace) ::unlink(temp.constData());
    if (code != 0) {
        errno = code;
        return false;
    }
    // The new file is in place, but only a synced directory keeps its name after a power
    // failure: until then the write is not done.
    return syncDirectory(QFileInfo(QFile::decodeName(target)).absolutePath());
}

}  // namespace

bool writeFileAtomic(const QString& path, const QByteArray& content, QString* error, unsigned mode) {
    const QByteArray target = QFile::encodeName(path);
    struct stat st {};
    // lstat does not follow links, so a link to a directory is not refused here; rename then
    // replaces the link itself.
    if (::lstat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(error, EISDIR);
    QByteArray temp;
    const int fd = createTemporaryBeside(target, temp, mode);
    if (fd < 0) return fail(error, errno);
    if (!writeAll(fd, content.constData(), static_cast<std::size_t>(content.size()))) {
        const int code = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return fail(error, code);
    }
    // commitTemporary has already closed the descriptor and removed the temporary on failure, and
    // errno holds the reason.
    if (!commitTemporary(fd, temp, target, false)) return fail(error, errno);
    return true;
}

bool renameFile(const QString& from, const QString& to, bool* synced) {
    if (synced) *synced = false;
    // False only when nothing moved; a failed directory sync is reported through `synced` alone.
    if (!QFile::rename(from, to)) return false;
    const QString fromDir = QFileInfo(from).absolutePath();
    const QString toDir = QFileInfo(to).absolutePath();
    bool ok = syncDirectory(toDir);
    // A move between directories changes the entries of both, so both are synced.
    if (fromDir != toDir && !syncDirectory(fromDir)) ok = false;
    if (synced) *synced = ok;
    return true;
}

bool makeDirectory(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (!QDir().mkdir(clean)) return false;
    return syncDirectory(QFileInfo(clean).absolutePath());
}

AtomicFileWriter::AtomicFileWriter(const QString& target, unsigned mode)
    : target_(QFile::encodeName(target)), mode_(mode) {}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

bool AtomicFileWriter::open(QString* error) {
    // Any earlier temporary is dropped first, so a writer holds at most one.
    discard();
    struct stat st {};
    if (::lstat(target_.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(error, EISDIR);
    fd_ = createTemporaryBeside(target_, temp_, mode_);
    if (fd_ < 0) return fail(error, errno);
    return true;
}

QString AtomicFileWriter::temporaryPath() const { return QFile::decodeName(temp_); }

bool AtomicFileWriter::write(const QByteArray& bytes, QString* error) {
    if (fd_ < 0) return fail(error, EBADF);
    if (writeAll(fd_, bytes.constData(), static_cast<std::size_t>(bytes.size()))) return true;
    return fail(error, errno);
}

bool AtomicFileWriter::commit(QString* error) {
    if (fd_ < 0) return fail(error, EBADF);
    ::close(std::exchange(fd_, -1));
    // Synced through a new descriptor: a library may have written the file by its name.
    const int fd = ::open(temp_.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        const int code = errno;
        ::unlink(temp_.constData());
        // Cleared so that discard() does not unlink the name again, whether it was already removed
        // or is now the target.
        temp_.clear();
        return fail(error, code);
    }
    const bool ok = commitTemporary(fd, temp_, target_, false);
    // errno is taken right after commitTemporary, before other calls can change it.
    const int code = errno;
    temp_.clear();
    // fail() always returns false, so this yields ok or false with the error filled in.
    return ok || fail(error, code);
}

void AtomicFileWriter::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.isEmpty()) ::unlink(temp_.constData());
    temp_.clear();
}

CopyResult copyFile(const QString& source, const QString& target, CopyOptions options, QString* error) {
    const QByteArray to = QFile::encodeName(target);
    // An early answer only; a target that appears later is caught by link's EEXIST at commit.
    if (options.keepExisting && pathEntryExists(target)) return CopyResult::TargetExists;
    // O_NONBLOCK keeps opening a FIFO from waiting for a writer; fstat then refuses anything that
    // is not a regular file.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (in < 0) {
        fail(error, errno);
        return CopyResult::CannotOpen;
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        fail(error, EINVAL);
        return CopyResult::CannotOpen;
    }
    QByteArray temp;
    // The copy always gets kSharedFileMode, whatever the source's mode is.
    const int out = createTemporaryBeside(to, temp, kSharedFileMode);
    if (out < 0) {
        fail(error, errno);
        ::close(in);
        return CopyResult::CannotOpen;
    }
    std::vector<char> buffer(1 << 20);
    int code = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) code = errno;
        // 0 is end of file; a negative count ends the loop with `code` already set.
        if (n <= 0) break;
        if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n))) {
            code = errno;
            break;
        }
    }
    ::close(in);
    if (code != 0) {
        ::close(out);
        ::unlink(temp.constData());
        fail(error, code);
        return CopyResult::Failed;
    }
    if (!commitTemporary(out, temp, to, options.keepExisting)) {
        const int failure = errno;
        fail(error, failure);
        // EEXIST here means the target appeared after the check at the start.
        return failure == EEXIST ? CopyResult::TargetExists : CopyResult::Failed;
    }
    return CopyResult::Copied;
}

bool writeFileIfChanged(const QString& path, const QByteArray& content, QString* error, unsigned mode) {
    qint64 size = -1;
    // Sizes are compared first, so only a file of the same size is read and compared; with links
    // refused, a link is left to writeFileAtomic, which replaces it.
    if (inspectFile(path, LinkRule::Refuse, &size) == FileStatus::Regular && size == content.size()) {
        const RegularFileRead existing = readRegularFile(path, size, LinkRule::Refuse);
        if (existing.status == FileStatus::Regular && existing.bytes == content) return true;
    }
    return writeFileAtomic(path, content, error, mode);
}

QString joinPath(const QString& dir, const QString& name) {
    // An empty dir gives the bare name, and joinPath("a/", "b") gives "a/b".
    if (dir.isEmpty()) return name;
    if (dir.endsWith('/')) return dir + name;
    return dir + '/' + name;
}

QString resolveCaseInsensitive(const QString& dir, const QString& name) {
    const QString exact = joinPath(dir, name);
    // Checking the exact name first avoids listing the directory.
    if (QFileInfo::exists(exact)) return exact;
    const QDir d(dir);
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        // When several entries differ only in case, the first in entryList order wins.
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return joinPath(dir, entry);
    }
    return exact;
}

bool isPlainFileName(const QString& name) {
    if (name.isEmpty()) return false;
    bool onlyDots = true;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // Rejects C0 controls, DEL and C1 controls.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) return false;
        if (QStringView(u"\\/:*?\"<>|").contains(c)) return false;
        if (c != '.') onlyDots = false;
    }
    // Rejects ".", ".." and any other name made only of dots.
    if (onlyDots) return false;
    // Windows drops trailing dots and blanks, so such a name would reach another file there.
    const QChar last = name.back();
    return last != '.' && last != ' ';
}

int plantNumberFromDirName(const QString& name) {
    // Asked for every request: the prefix compared by hand ("@_" as is, "ANL" in any case).
    constexpr char16_t kPrefix[] = u"@_anl";
    if (name.size() < 5) return -1;
    for (int i = 0; i < 5; ++i) {
        const char16_t c = name.at(i).unicode();
        // Only ASCII capitals are lowered by adding 32, so "@_Anl7" matches while "@-ANL7" does
        // not.
        if ((c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c) != kPrefix[i]) return -1;
    }
    const QStringView digits = QStringView(name).mid(5);
    // One or two digits, so the largest number is 99.
    if (digits.isEmpty() || digits.size() > 2) return -1;
    int number = 0;
    for (QChar c : digits) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c.unicode() - u'0');
    }
    // A two-digit number with a leading zero such as "07" is refused, while "0" alone is accepted;
    // "@_ANL42" gives 42.
    if (digits.size() == 2 && digits.at(0) == '0') return -1;
    return number;
}

}  // namespace karstell
