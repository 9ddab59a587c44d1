// One operation's access to a plant's DATA32.TGB: the file descriptor plus the day buffers
// (CurrentRecord, PreviousRecord, IoBuffer, CurrentRecordNo, CurrentDate). An operation
// opens its own DiaryFile and closes it at its end, and interleaved operations never share
// buffers. Only the read-only descriptors of the workstations' reads outlive an operation:
// they stay in the context's ReadHandleCache, which checks them against the path before
// every use (see openForReading()).
//
// Every change of a day goes SucheDaten -> Lesen -> change CurrentRecord ->
// EvaluateFormula where needed -> Schreiben.
#pragma once

#include "base/read_handle_cache.h"
#include "diary/diary_journal.h"
#include "diary/diary_record.h"
#include "diary/file_access.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>

namespace karstell {

class ServerContext;

class DiaryFile {
public:
    explicit DiaryFile(ServerContext& ctx);
    ~DiaryFile();
    DiaryFile(const DiaryFile&) = delete;
    DiaryFile& operator=(const DiaryFile&) = delete;

    // Path of a plant's diary: data base directory + plant directory + "/DATA32.TGB"
    // (found case-insensitively when the exact name is missing).
    static QString pathForPlant(const ServerContext& ctx, const QString& plantDirName);

    // ASSIGN and RESET (read/write). Returns true when the file is open; the descriptor
    // keeps the result code. `report` uses the notice variant of the access layer.
    bool open(const QString& path, bool report = false);
    bool openPlant(const QString& plantDirName, bool report = false);
    // A diary that is a symbolic link is refused (with a log line), for reading and writing
    // alike, and so is an open for writing while its journal cannot be put back.
    // Opens with the logging variant and the given mode (0 read, 1 write, 2 read/write).
    bool openLogged(const QString& path, int mode, bool report = true);
    // Opens `path` for reading through the context's cache of read handles (`slot`: the
    // plant number): the descriptor kept since an earlier request when the path still names
    // the same file, a new one otherwise. close() hands it back to the cache. Such a file is
    // never written (writes fail), and it leaves a journal of the diary to the writers: their
    // open puts it back. Only for an operation that ends before the event loop runs again.
    bool openForReading(int slot, const QString& path);
    // Puts what was written on disk (see sync()) and closes. A journal left by a diary
    // abandoned at a test stop stays for the next open.
    void close();
    // Makes every record written so far durable: syncs the diary, then empties its journal.
    // Callers sync before they acknowledge a write, delete the source of the values or report
    // a run as done; close() syncs what is still pending without reporting.
    bool sync();
    bool isOpen() const { return descriptor_.isOpen(); }
    const QString& fileName() const { return descriptor_.fileName; }
    FileAccessDescriptor& descriptor() { return descriptor_; }
    // Current number of records (0 when it cannot be queried).
    std::int32_t recordCount();

    // Finds the record of a date by its distance from record 0 and checks that the record
    // carries that date. On success the file is positioned at the record.
    bool SucheDaten(int year, int month, int day, std::uint16_t& recordNo);
    // Reads day n into CurrentRecord and day n-1 into PreviousRecord (no-value marker for
    // n <= 0).
    bool Lesen(int n);
    // Reads only day n. On failure CurrentRecord becomes a blank day carrying the given
    // date, and the result is false.
    bool LesenNeu(int n, int& day, int& month, int& year);
    // Writes CurrentRecord to record n, unless the record on disk carries another date than
    // CurrentDate or is locked (while the lock check is on). Returns true when written.
    bool Schreiben(int n);
    // Writes CurrentRecord to record n without the date and lock checks. Only for the
    // life-cycle code that appends or repairs records.
    bool writeRecordUnchecked(int n, const DiaryRecord& record);
    // Reads record n into `out` without touching the day buffers.
    bool readRecord(int n, DiaryRecord& out);
    // Reads `count` records from `first` as raw bytes (fewer at the end of the file).
    bool readRaw(int first, int count, QByteArray& out);
    // Reads up to `count` records from `first` with one transfer and serves the following
    // reads of these records (SucheDaten, Lesen, LesenNeu, readRecord) from memory. Only for
    // a file opened with openForReading(); a failure leaves the reads to the file.
    void readAhead(int first, int count);
    // The bytes of records first..first+count-1 when exactly these are the first records
    // read ahead (empty otherwise). Valid until the next read ahead or close.
    QByteArrayView readAheadRecords(int first, int count) const;
    // What LesenNeu(n) would leave in CurrentDate for record n read ahead (0 when its date
    // is none), without copying the record. Only for n within readAheadRecords().
    TDateTime readAheadDate(int n) const;
    // Writes whole records as raw bytes at record `first` (the end of the file appends).
    bool writeRaw(int first, const QByteArray& records);

    // Why the last SucheDaten failed (None after a success).
    enum class SearchFailure { None, ReadError, BadDate, BeforeStart, AfterEnd, Continuity };
    SearchFailure lastSearchFailure = SearchFailure::None;

    DiaryRecord CurrentRecord;
    DiaryRecord PreviousRecord;
    std::array<unsigned char, data32::kRecordSize> IoBuffer{};
    std::int32_t CurrentRecordNo = 0;
    TDateTime CurrentDate = 0.0;
    bool LastSearchFound = false;
    std::int32_t LastFoundRecordNo = 0;
    // Bypasses the lock check for this file's own writes (the unlocking run only).
    bool bypassLockCheck = false;
    // Test seam: the next record write stops at this point as a power failure would, and
    // the file is abandoned (closed without sync; the journal stays as it is).
    WriteStop testStop = WriteStop::None;

private:
    bool readOnly() const { return cached_ != nullptr; }
    // The checks before an open: a diary that is a link (refused with a log line), and the
    // recovery of its journal, whose failure refuses an open for writing. True when refused
    // (the descriptor's result says so).
    bool refuseOpen(const QString& path, bool forWriting);
    // SucheDaten from the noted date of record 0; false (nothing logged) when that does not
    // lead to a record of the date.
    bool findFromNotedStart(int year, int month, int day, std::uint16_t& recordNo);
    bool seek(int n, bool report);
    bool readIo(bool report);
    bool writeIo(bool report);
    // Journals the records of `data` that overwrite existing ones, then writes all `count`
    // from record `first` in place (the transfer of the access layer, whose result code
    // stays in the descriptor).
    bool writeRecords(int first, unsigned char* data, int count, bool report);
    void trace(const QString& prefix);

    ServerContext& ctx_;
    FileAccessDescriptor descriptor_;
    DiaryJournal journal_;
    bool abandoned_ = false;
    // The cache's handle while the file is open through openForReading().
    ReadHandleCache::Handle* cached_ = nullptr;
    // Records read ahead: aheadCount_ records from record aheadFirst_.
    QByteArray ahead_;
    int aheadFirst_ = 0;
    int aheadCount_ = 0;
};

}  // namespace karstell
