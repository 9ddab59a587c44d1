// DATA32.JNL: the redo journal beside a plant's DATA32.TGB. Before a day record is changed
// in place, its new 2024 bytes go into the journal and the journal is synced; once the
// diary itself is synced the journal is emptied again. A power failure in the middle of an
// in-place write therefore leaves either the old record or a journal entry that puts the
// new one back whole. DATA32.TGB itself keeps its format; only the server knows the journal.
//
// Entry (2044 bytes, little-endian): magic "DJNL", record number (u32), sequence (u64),
// the record's 2024 bytes, CRC-32C of everything before it (u32). See docs/formats/DATA32.md.
#pragma once

#include "diary/data32_format.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace karstell {

class ServerContext;

namespace journal_format {
inline constexpr char kMagic[4] = {'D', 'J', 'N', 'L'};
inline constexpr std::size_t kNumberOffset = 4;
inline constexpr std::size_t kSequenceOffset = 8;
inline constexpr std::size_t kRecordOffset = 16;
inline constexpr std::size_t kCrcOffset = kRecordOffset + data32::kRecordSize;
inline constexpr std::size_t kEntrySize = kCrcOffset + 4;
static_assert(kEntrySize == 2044);
// The diary is synced and the journal emptied at the latest after this many entries.
inline constexpr int kMaxEntries = 1000;
}  // namespace journal_format

// CRC-32C (Castagnoli), as the journal entries carry it.
std::uint32_t crc32c(const void* data, std::size_t size);

// The journal beside `diaryPath` (found case-insensitively): DATA32.JNL for DATA32.TGB.
QString diaryJournalPath(const QString& diaryPath);

// Where a write of the diary stops on purpose, to show what a power failure at that point
// leaves behind. Only tests set it.
enum class WriteStop {
    None,
    InJournalEntry,  // half of the journal entry written, nothing synced
    AfterJournal,    // journal written and synced, the record not yet touched
    InRecord,        // journal synced, then only the first half of the record written
};

// The journal side of one open diary.
class DiaryJournal {
public:
    explicit DiaryJournal(ServerContext& ctx) : ctx_(ctx) {}
    ~DiaryJournal();
    DiaryJournal(const DiaryJournal&) = delete;
    DiaryJournal& operator=(const DiaryJournal&) = delete;

    // Binds the journal to a diary (closing a previous one). Nothing is opened yet.
    void attach(const QString& diaryPath);
    // Appends one entry per record (`count` records from record `first`) and syncs the
    // journal. A stop of the test seam writes half an entry and returns false.
    bool append(int first, const unsigned char* records, int count, WriteStop stop = WriteStop::None);
    // Entries written since the last reset.
    int pending() const { return pending_; }
    // Empties the journal after the diary has been synced, when all it holds are this
    // diary's own entries; entries it did not write are never discarded.
    bool reset();
    // Lets go of the journal file without emptying it (as a power failure would).
    void abandon();
    const QString& path() const { return path_; }

    // Puts a journal left behind by an unclean stop back into the diary: every whole entry
    // up to the first damaged one is written in place, the diary synced and the journal
    // emptied, with a log line either way. A journal another open diary of this or another
    // process is still using is left alone. Returns false when good entries could not be
    // written back (the diary is a link, cannot be opened or written; the journal then stays
    // for the next try) or the journal is not a regular file.
    static bool recover(ServerContext& ctx, const QString& diaryPath);

    // recover() for the diary of every plant directory ("@_ANL<n>") of the data directory:
    // at start, so that companion programs never read a record an unclean stop tore.
    static void recoverAll(ServerContext& ctx);

private:
    bool openFile();
    void closeFile();

    ServerContext& ctx_;
    QString path_;
    int fd_ = -1;
    int pending_ = 0;
    std::uint64_t sequence_ = 0;
    // Bytes the journal held when it was opened (not ours), and those appended since.
    std::int64_t foreignBytes_ = 0;
    std::int64_t ownBytes_ = 0;
};

}  // namespace karstell
