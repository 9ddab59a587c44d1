#include "diary/diary_journal.h"

#include "base/file_util.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "diary/diary_record.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karstell {
namespace {

using namespace journal_format;

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? (c >> 1) ^ 0x82F63B78U : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

void putLe(unsigned char* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t getLe(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

bool writeAllAt(int fd, const unsigned char* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool readAllAt(int fd, unsigned char* data, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int openNoFollow(const QString& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW, kSharedFileMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// An entry is whole when its magic and CRC are right. Its record must also be one the
// diary can take: an existing record or the one just after the end, carrying the date of
// its place (the journal of a diary that was replaced since is never written into it).
bool entryFits(const unsigned char* entry, int diaryFd, std::int64_t diaryRecords, std::uint32_t& recordNo) {
    if (std::memcmp(entry, kMagic, sizeof kMagic) != 0) return false;
    if (crc32c(entry, kCrcOffset) != static_cast<std::uint32_t>(getLe(entry + kCrcOffset, 4))) return false;
    recordNo = static_cast<std::uint32_t>(getLe(entry + kNumberOffset, 4));
    if (recordNo > diaryRecords || recordNo >= static_cast<std::uint32_t>(data32::kMaxRecords)) return false;
    if (recordNo == 0) return true;
    std::array<unsigned char, data32::kRecordSize> first{};
    if (!readAllAt(diaryFd, first.data(), first.size(), 0)) return false;
    TDateTime firstDate = 0, date = 0;
    return DiaryRecord::fromBytes(first.data()).date(firstDate) &&
           DiaryRecord::fromBytes(entry + kRecordOffset).date(date) && date == firstDate + recordNo;
}

}  // namespace

std::uint32_t crc32c(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFFU] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFU;
}

QString diaryJournalPath(const QString& diaryPath) {
    const QFileInfo info(diaryPath);
    return resolveCaseInsensitive(info.path(), info.completeBaseName() + QStringLiteral(".JNL"));
}

DiaryJournal::~DiaryJournal() { closeFile(); }

void DiaryJournal::attach(const QString& diaryPath) {
    closeFile();
    path_ = diaryJournalPath(diaryPath);
    pending_ = 0;
}

bool DiaryJournal::openFile() {
    if (fd_ >= 0) return true;
    if (path_.isEmpty()) return false;
    const bool existed = pathEntryExists(path_);
    fd_ = openNoFollow(path_, O_WRONLY | O_CREAT | O_APPEND);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        closeFile();
        return false;
    }
    // Shared: every open diary of the plant may write; recover() needs it alone.
    ::flock(fd_, LOCK_SH | LOCK_NB);
    // Entries already there are not this diary's: reset() leaves them to the recovery.
    foreignBytes_ = st.st_size;
    ownBytes_ = 0;
    // A new journal must still be there after a power failure.
    if (!existed && !syncDirectory(QFileInfo(path_).path())) {
        closeFile();
        return false;
    }
    return true;
}

void DiaryJournal::closeFile() {
    if (fd_ < 0) return;
    ::close(fd_);  // also releases the lock
    fd_ = -1;
}

bool DiaryJournal::append(int first, const unsigned char* records, int count, WriteStop stop) {
    if (count <= 0) return true;
    if (first < 0 || !openFile()) return false;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(count) * kEntrySize);
    for (int i = 0; i < count; ++i) {
        unsigned char* entry = buffer.data() + static_cast<std::size_t>(i) * kEntrySize;
        std::memcpy(entry, kMagic, sizeof kMagic);
        putLe(entry + kNumberOffset, static_cast<std::uint64_t>(first + i), 4);
        putLe(entry + kSequenceOffset, sequence_++, 8);
        std::memcpy(entry + kRecordOffset, records + static_cast<std::size_t>(i) * data32::kRecordSize,
                    data32::kRecordSize);
        putLe(entry + kCrcOffset, crc32c(entry, kCrcOffset), 4);
    }
    if (stop == WriteStop::InJournalEntry) {
        writeAll(fd_, buffer.data(), kEntrySize / 2);
        return false;
    }
    if (!writeAll(fd_, buffer.data(), buffer.size()) || ::fdatasync(fd_) != 0) return false;
    pending_ += count;
    ownBytes_ += static_cast<std::int64_t>(buffer.size());
    return true;
}

bool DiaryJournal::reset() {
    pending_ = 0;
    if (fd_ < 0) return true;
    // Only a journal that holds nothing but this diary's own entries is emptied. Entries
    // of another open diary (the journal is shared) or of an earlier run stay for the
    // recovery of the next open, which puts them back in their order.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    if (foreignBytes_ != 0 || st.st_size != ownBytes_) return true;
    // Not synced on its own: the next entry's sync makes the shorter file durable, and
    // until then every entry left over is already in the synced diary, so putting it back
    // once more changes nothing.
    if (::ftruncate(fd_, 0) != 0) return false;
    ownBytes_ = 0;
    return true;
}

void DiaryJournal::abandon() {
    closeFile();
    pending_ = 0;
}

bool DiaryJournal::recover(ServerContext& ctx, const QString& diaryPath) {
    const QString path = diaryJournalPath(diaryPath);
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return true;
    if (!S_ISREG(st.st_mode)) {
        // Nothing is read from it, and nothing written into the diary beside it: a write
        // could not be journaled there.
        ctx.log.LogLine(QStringLiteral("Tagebuch-Journal ") + path + QStringLiteral(" ist keine reguläre Datei !"));
        return false;
    }
    if (st.st_size == 0) return true;
    const int jfd = openNoFollow(path, O_RDWR);
    if (jfd < 0) return true;
    // Held by an open diary (a run that lets requests through between two days): its
    // entries are written already and it empties the journal itself.
    if (::flock(jfd, LOCK_EX | LOCK_NB) != 0 || ::fstat(jfd, &st) != 0 || st.st_size == 0) {
        ::close(jfd);
        return true;
    }
    const QString prefix = QStringLiteral("Tagebuch-Journal ") + path + QStringLiteral(" : ");
    const int dfd = openNoFollow(diaryPath, O_RDWR);
    const int openError = errno;
    struct stat dst {};
    if (dfd < 0 || ::fstat(dfd, &dst) != 0 || !S_ISREG(dst.st_mode)) {
        if (dfd >= 0) ::close(dfd);
        ::close(jfd);
        ctx.log.LogLine(prefix + QStringLiteral("Tagebuchdatei ") + diaryPath +
                        (dfd < 0 && openError == ELOOP ? QStringLiteral(" ist ein symbolischer Link")
                                                       : QStringLiteral(" läßt sich nicht öffnen")) +
                        QStringLiteral(", das Journal bleibt erhalten !"));
        return false;
    }
    std::int64_t records = dst.st_size / static_cast<off_t>(data32::kRecordSize);
    std::array<unsigned char, kEntrySize> entry{};
    off_t offset = 0;
    int applied = 0;
    bool writeFailed = false;
    while (offset + static_cast<off_t>(kEntrySize) <= st.st_size) {
        std::uint32_t recordNo = 0;
        if (!readAllAt(jfd, entry.data(), entry.size(), offset) || !entryFits(entry.data(), dfd, records, recordNo))
            break;
        if (!writeAllAt(dfd, entry.data() + kRecordOffset, data32::kRecordSize,
                        static_cast<off_t>(recordNo) * static_cast<off_t>(data32::kRecordSize))) {
            writeFailed = true;
            break;
        }
        if (recordNo == records) ++records;
        ++applied;
        offset += static_cast<off_t>(kEntrySize);
    }
    if (writeFailed || (applied > 0 && ::fdatasync(dfd) != 0)) {
        ::close(dfd);
        ::close(jfd);
        ctx.log.LogLine(prefix + QStringLiteral("Fehler beim Zurückschreiben nach ") + diaryPath +
                        QStringLiteral(", das Journal bleibt erhalten !"));
        return false;
    }
    ::close(dfd);
    if (applied > 0) {
        ctx.log.LogLine(prefix + QString::number(applied) + QStringLiteral(" Datensätze nach ") + diaryPath +
                        QStringLiteral(" zurückgeschrieben."));
    }
    if (offset < st.st_size) {
        ctx.log.LogLine(prefix + QStringLiteral("unvollständiger oder beschädigter Eintrag ab Byte ") +
                        QString::number(offset) + QStringLiteral(" verworfen."));
    }
    const bool emptied = ::ftruncate(jfd, 0) == 0 && ::fdatasync(jfd) == 0;
    ::close(jfd);
    return emptied;
}

void DiaryJournal::recoverAll(ServerContext& ctx) {
    const QDir base(ctx.config.startDir);
    const QStringList dirs = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString& dir : dirs) {
        if (plantNumberFromDirName(dir) < 0) continue;
        const QString plantDir = joinPath(ctx.config.startDir, dir);
        recover(ctx, resolveCaseInsensitive(plantDir, QStringLiteral("DATA32.TGB")));
    }
}

}  // namespace karstell
