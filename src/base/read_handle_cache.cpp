/*
 * Keeps at most one read-only descriptor per slot in a fixed array of entries. Each entry
 * remembers the path, its encoded form and the device and inode of the file it opened. acquire
 * lstats the name on every call and hands out the kept descriptor only while that name still shows
 * the same regular file; otherwise it closes the entry, opens the name again and checks the opened
 * descriptor with fstat. close(Entry) returns an entry to its empty state, with fd -1 marking a
 * free slot, and drop, dropReplaced, clear and the destructor all go through it.
 */
#include "base/read_handle_cache.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karstell {

ReadHandleCache::~ReadHandleCache() { clear(); }

// Resets every field, so that pathOf, openCount and the same-path test of acquire all treat the
// slot as empty afterwards.
void ReadHandleCache::close(Entry& entry) {
    if (entry.handle.fd >= 0) ::close(entry.handle.fd);
    entry.handle = Handle{};
    entry.path.clear();
    entry.encodedPath.clear();
    entry.device = 0;
    entry.inode = 0;
}

ReadHandleCache::Handle* ReadHandleCache::acquire(int slot, const QString& path) {
    if (slot < 0 || slot >= kSlots) {
        errno = EINVAL;
        return nullptr;
    }
    Entry& entry = entries_[static_cast<std::size_t>(slot)];
    const bool samePath = entry.handle.fd >= 0 && entry.path == path;
    // The stored encoding is reused only when the slot already holds this very path; any other
    // name is encoded afresh.
    const QByteArray encoded = samePath ? entry.encodedPath : QFile::encodeName(path);
    struct stat st {};
    int statResult = 0;
    do {
        statResult = ::lstat(encoded.constData(), &st);
    } while (statResult != 0 && errno == EINTR);
    if (statResult != 0 || !S_ISREG(st.st_mode)) {
        // Gone, a link (never followed), or something never read from (a pipe would hold
        // the server). A name that was only tried leaves the slot's file alone.
        const int why = statResult != 0 ? errno : S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
        if (samePath) close(entry);
        errno = why;
        return nullptr;
    }
    if (samePath) {
        // Same device and inode: only the size is refreshed, and note and noted survive for the
        // reader.
        if (st.st_dev == entry.device && st.st_ino == entry.inode) {
            entry.handle.size = static_cast<std::int64_t>(st.st_size);
            return &entry.handle;
        }
        // Another file under the name now: the old one is never read again.
    }
    // Emptying the slot first also clears note and noted, so a new file never inherits the old
    // file's hint.
    close(entry);
    int fd = -1;
    do {
        // O_NOFOLLOW makes a link put in place after the lstat fail with ELOOP, and O_NONBLOCK
        // keeps a FIFO from blocking the open itself.
        fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    // The slot is already empty here, and errno is left as open set it.
    if (fd < 0) return nullptr;
    // What was opened is what counts: the name may have changed since the stat.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    // The entry is filled only after every check has passed, so a failed attempt always leaves the
    // slot free.
    entry.path = path;
    entry.encodedPath = encoded;
    entry.handle.fd = fd;
    entry.handle.size = static_cast<std::int64_t>(st.st_size);
    entry.handle.noted = false;
    entry.device = st.st_dev;
    entry.inode = st.st_ino;
    return &entry.handle;
}

QString ReadHandleCache::pathOf(int slot) const {
    if (slot < 0 || slot >= kSlots) return {};
    const Entry& entry = entries_[static_cast<std::size_t>(slot)];
    return entry.handle.fd >= 0 ? entry.path : QString();
}

void ReadHandleCache::drop(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    close(entries_[static_cast<std::size_t>(slot)]);
}

int ReadHandleCache::dropReplaced() {
    int closed = 0;
    for (Entry& entry : entries_) {
        if (entry.handle.fd < 0) continue;
        struct stat st {};
        // An entry is kept only when its name still shows a regular file with the same device and
        // inode; a failing lstat counts as replaced.
        if (::lstat(entry.encodedPath.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == entry.device &&
            st.st_ino == entry.inode)
            continue;
        close(entry);
        ++closed;
    }
    return closed;
}

void ReadHandleCache::clear() {
    for (Entry& entry : entries_) close(entry);
}

int ReadHandleCache::openCount() const {
    int n = 0;
    for (const Entry& entry : entries_) n += entry.handle.fd >= 0 ? 1 : 0;
    return n;
}

}  // namespace karstell
