#include "base/file_util.h"

#include "base/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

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

}  // namespace

bool writeFileAtomic(const QString& path, const QByteArray& content, QString* error, unsigned mode) {
    const QByteArray target = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(error, EISDIR);
    // The temporary file lies beside the target so that the rename stays on one file system.
    QByteArray temp = target + ".~XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(error, errno);
    const auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(error, code);
    };
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return abandon(errno);
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, static_cast<std::size_t>(content.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return abandon(n < 0 ? errno : EIO);
        done += n;
    }
    if (::fdatasync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(error, code);
    }
    // rename() replaces a symbolic link at the target itself, never the file it points to.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(error, code);
    }
    syncDirectory(QFileInfo(path).absolutePath());
    return true;
}

bool writeFileIfChanged(const QString& path, const QByteArray& content, QString* error, unsigned mode) {
    qint64 size = -1;
    if (inspectFile(path, LinkRule::Refuse, &size) == FileStatus::Regular && size == content.size()) {
        const RegularFileRead existing = readRegularFile(path, size, LinkRule::Refuse);
        if (existing.status == FileStatus::Regular && existing.bytes == content) return true;
    }
    return writeFileAtomic(path, content, error, mode);
}

QString joinPath(const QString& dir, const QString& name) {
    if (dir.isEmpty()) return name;
    if (dir.endsWith('/')) return dir + name;
    return dir + '/' + name;
}

QString resolveCaseInsensitive(const QString& dir, const QString& name) {
    const QString exact = joinPath(dir, name);
    if (QFileInfo::exists(exact)) return exact;
    const QDir d(dir);
    const QStringList entries = d.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0) return joinPath(dir, entry);
    }
    return exact;
}

bool isPlainFileName(const QString& name) {
    if (name.isEmpty()) return false;
    bool onlyDots = true;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) return false;
        if (QStringView(u"\\/:*?\"<>|").contains(c)) return false;
        if (c != '.') onlyDots = false;
    }
    if (onlyDots) return false;
    // Windows drops trailing dots and blanks, so such a name would reach another file there.
    const QChar last = name.back();
    return last != '.' && last != ' ';
}

int plantNumberFromDirName(const QString& name) {
    if (!name.startsWith(QLatin1String("@_ANL"), Qt::CaseInsensitive)) return -1;
    const QString digits = name.mid(5);
    if (digits.isEmpty() || digits.size() > 2) return -1;
    for (QChar c : digits) {
        if (c < '0' || c > '9') return -1;
    }
    if (digits.size() == 2 && digits.at(0) == '0') return -1;
    return digits.toInt();
}

}  // namespace karstell
