// Read-only descriptors of the files the workstations read all day (the plants' diaries),
// kept open between requests: a day read then costs a stat and a pread instead of an open,
// a size query, a read and a close.
//
// A kept descriptor is handed out only when a stat of its path finds the very file it has
// open (same device and inode) and a regular one. A symbolic link is never followed: acquire
// refuses it with errno ELOOP. A file replaced by rename, deleted, or
// deleted and created again, by this server or by any other program, is therefore opened
// afresh at the next acquire and never read through the old descriptor. The comparison is
// exact: while the old descriptor is open its inode cannot be given to a new file. Writes
// into the file itself (the day records are changed in place) reach the same inode, so a
// kept descriptor reads them like a fresh one. The server's own replacements drop the
// slot at once as well, and dropReplaced() lets go of files others replaced, so the old
// file's space is given back.
//
// One slot per plant number, so there are never more descriptors than plants. Single
// thread, like everything of the server.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

#include <sys/types.h>

namespace karstell {

class ReadHandleCache {
public:
    static constexpr int kSlots = 100;  // plant numbers 0..99

    struct Handle {
        int fd = -1;
        // Size in bytes as the stat of this acquire found it.
        std::int64_t size = 0;
        // One value a reader derived from the file's contents (the diary reader: the date
        // of record 0), forgotten whenever the descriptor is replaced. Only a hint: the file
        // may have been changed in place meanwhile, so whoever uses it verifies what it
        // leads to and falls back to reading the file.
        double note = 0.0;
        bool noted = false;
    };

    ReadHandleCache() = default;
    ~ReadHandleCache();
    ReadHandleCache(const ReadHandleCache&) = delete;
    ReadHandleCache& operator=(const ReadHandleCache&) = delete;

    // The descriptor of `path` in `slot`, checked against the path and opened when the slot
    // holds none or another file. nullptr (errno set) when the slot is out of range or the
    // path is not a regular file that can be opened for reading: the slot's descriptor is
    // then closed when it was that path's, and left alone when the path was only tried.
    // The handle stays valid until the next call on this cache.
    Handle* acquire(int slot, const QString& path);
    // The path whose descriptor the slot holds (empty when none).
    QString pathOf(int slot) const;

    // Closes the descriptor of a slot (nothing when it holds none or is out of range).
    void drop(int slot);
    // Closes the descriptors whose path no longer names their file (replaced or deleted by
    // another program and not read since), so that the old file's space is given back.
    // Returns how many were closed.
    int dropReplaced();
    // Closes every descriptor.
    void clear();
    // Descriptors held right now.
    int openCount() const;

private:
    struct Entry {
        QString path;
        QByteArray encodedPath;
        dev_t device = 0;
        ino_t inode = 0;
        Handle handle;
    };
    static void close(Entry& entry);

    std::array<Entry, kSlots> entries_{};
};

}  // namespace karstell
