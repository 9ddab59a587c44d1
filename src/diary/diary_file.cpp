/*
 * Implements one operation's access to a plant's diary file and keeps record writes recoverable
 * after an unclean stop. A writing open refuses a diary that is a symbolic link and first puts
 * back any journal the diary left. A reading open takes a cached descriptor and recovers nothing.
 * Each write that overwrites existing records goes to the journal first (synced), then to the
 * diary. sync() makes the diary durable and then empties the journal. SucheDaten locates a day by
 * its distance in days from record 0 and checks the date stored there. Lesen, LesenNeu and
 * Schreiben move records between the file and CurrentRecord, PreviousRecord and IoBuffer, and
 * readAhead lets readIo serve a block of records from memory.
 */
#include "diary/diary_file.h"

#include "base/file_util.h"
#include "base/german_format.h"
#include "base/server_context.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace karstell {
namespace {

// A diary that is a symbolic link is neither read nor written nor recovered: its records
// would be another plant's, or a file of somebody else's choosing. The log line is written
// at most once a minute per path, however often workstations ask.
bool refuseLinkedDiary(ServerContext& ctx, const QString& path) {
    // lstat examines the link itself, not its target. A missing path or a failed lstat returns
    // false, which leaves the open to report its own error.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    // The map is static, so it is shared by every DiaryFile and lasts across calls. It maps a path
    // to the steady-clock second of its last log line.
    static QHash<QString, qint64> reported;
    // The steady clock is used so that changes to the wall clock cannot shorten or stretch the
    // minute between log lines.
    const qint64 now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const auto it = reported.constFind(path);
    // Example: a path first logged at second 100 and asked for again at 130 gives 30 < 60, so
    // nothing is logged. At 160 it is logged again and 160 is stored. Either way the diary is
    // refused.
    if (it == reported.constEnd() || now - *it >= 60) {
        // Past 1000 paths the whole map is dropped to bound its size, so some paths may be logged
        // again before their minute is up.
        if (reported.size() > 1000) reported.clear();
        reported.insert(path, now);
        ctx.log.LogLine(QStringLiteral("Tagebuchdatei ") + path +
                        QStringLiteral(" ist ein symbolischer Link und wird nicht benutzt !"));
    }
    return true;
}

}  // namespace

// The descriptor starts with the record size and IoBuffer as its transfer buffer. writeRecords and
// readRaw swap that buffer for a moment and then restore it.
DiaryFile::DiaryFile(ServerContext& ctx) : ctx_(ctx), journal_(ctx) {
    descriptor_.recordSize = static_cast<std::uint16_t>(data32::kRecordSize);
    descriptor_.buffer = IoBuffer.data();
}

DiaryFile::~DiaryFile() { close(); }

// Two case-insensitive lookups are made: the plant directory under startDir, then the file name
// inside that directory.
QString DiaryFile::pathForPlant(const ServerContext& ctx, const QString& plantDirName) {
    const QString dir = resolveCaseInsensitive(ctx.config.startDir, plantDirName);
    return resolveCaseInsensitive(dir, QStringLiteral("DATA32.TGB"));
}

// fileName is set first so that a refused descriptor still names the file. Recovery runs on every
// open that gets this far, but its failure refuses only an open for writing.
bool DiaryFile::refuseOpen(const QString& path, bool forWriting) {
    descriptor_.fileName = path;
    if (refuseLinkedDiary(ctx_, path)) {
        descriptor_.result = io_result::kAccessDenied;
        return true;
    }
    // Records an unclean stop left half-written are put back before anything reads them.
    // Where that fails the journal is all there is of them: the diary is not written until
    // they are back (the next open tries again).
    if (!DiaryJournal::recover(ctx_, path) && forWriting) {
        ctx_.log.LogLine(QStringLiteral("Tagebuchdatei ") + path +
                         QStringLiteral(" wird nicht zum Schreiben geöffnet, solange das Journal nicht "
                                        "zurückgeschrieben ist."));
        descriptor_.result = io_result::kAccessDenied;
        return true;
    }
    return false;
}

// close() comes first so that the previous file's journal is synced and released before the
// journal is attached to the new path.
bool DiaryFile::open(const QString& path, bool report) {
    close();
    if (refuseOpen(path, true)) return false;
    // The journal is attached before the file opens, so every later overwrite goes to this diary's
    // .JNL. attach also resets the count of pending entries.
    journal_.attach(path);
    descriptor_.fileName = path;
    descriptor_.step = FileStep::Assign;
    RunFileStep(ctx_, report, descriptor_);
    descriptor_.step = FileStep::Reset;
    descriptor_.openMode = FileMode::ReadWrite;
    RunFileStep(ctx_, report, descriptor_);
    // Success needs both a zero result and an open descriptor.
    return descriptor_.result == 0 && descriptor_.isOpen();
}

bool DiaryFile::openPlant(const QString& plantDirName, bool report) {
    return open(pathForPlant(ctx_, plantDirName), report);
}

// Mode 0 counts as reading, so a failed recovery does not refuse it. The mode is passed to both
// steps instead of being set in openMode.
bool DiaryFile::openLogged(const QString& path, int mode, bool report) {
    close();
    if (refuseOpen(path, mode != 0)) return false;
    journal_.attach(path);
    descriptor_.fileName = path;
    descriptor_.step = FileStep::Assign;
    RunFileStep(ctx_, report, descriptor_, mode);
    descriptor_.step = FileStep::Reset;
    RunFileStep(ctx_, report, descriptor_, mode);
    return descriptor_.result == 0 && descriptor_.isOpen();
}

// No link check, recovery or journal attach happens here. assigned is set directly because no
// Assign step runs.
bool DiaryFile::openForReading(int slot, const QString& path) {
    close();
    descriptor_.fileName = path;
    descriptor_.assigned = true;
    descriptor_.openMode = FileMode::Read;
    descriptor_.secondary = 0;
    ReadHandleCache::Handle* handle = ctx_.readHandles.acquire(slot, path);
    if (handle == nullptr) {
        // ELOOP from the failed acquire, confirmed by lstat inside refuseLinkedDiary (which also
        // logs), becomes access denied. Any other failure, or an ELOOP where the path is not a
        // link, becomes file not found.
        descriptor_.result =
            errno == ELOOP && refuseLinkedDiary(ctx_, path) ? io_result::kAccessDenied : io_result::kFileNotFound;
        return false;
    }
    cached_ = handle;
    descriptor_.fd = handle->fd;
    // fileSize counts whole records only. For example, a file of 10.5 records' length gives 10,
    // and the partial tail is ignored.
    descriptor_.fileSize = static_cast<std::int32_t>(handle->size / static_cast<std::int64_t>(data32::kRecordSize));
    descriptor_.filePos = 0;
    descriptor_.result = io_result::kOk;
    return true;
}

void DiaryFile::close() {
    if (!descriptor_.isOpen()) return;
    if (readOnly()) {
        // The descriptor stays with the cache.
        descriptor_.fd = -1;
        cached_ = nullptr;
        ahead_.clear();
        aheadCount_ = 0;
        return;
    }
    // An abandoned diary closes its journal without syncing, so the entries stay for recovery at
    // the next open, as after a power failure.
    if (abandoned_) {
        journal_.abandon();
    } else if (journal_.pending() > 0 && !sync()) {
        ctx_.log.LogLine(QStringLiteral("Fehler beim Schreiben von : ") + descriptor_.fileName);
    }
    // Attaching an empty path closes the journal descriptor, which releases its shared lock. Any
    // later append fails, because openFile refuses an empty path.
    journal_.attach(QString());
    abandoned_ = false;
    descriptor_.step = FileStep::Close;
    PerformFileStep(descriptor_);
}

bool DiaryFile::sync() {
    // The diary must be durable before the journal is emptied. Truncating first would drop the
    // only copy of records that may not yet be on disk.
    if (!descriptor_.isOpen() || abandoned_ || ::fdatasync(descriptor_.fd) != 0) return false;
    return journal_.reset();
}

bool DiaryFile::writeRecords(int first, unsigned char* data, int count, bool report) {
    if (readOnly()) {
        descriptor_.result = io_result::kAccessDenied;
        return false;
    }
    if (abandoned_) {
        descriptor_.result = io_result::kDiskWriteError;
        return false;
    }
    // Records beyond the end cannot be torn: a half-appended one is not a record yet.
    const int overwritten = std::clamp(descriptor_.fileSize - first, 0, count);
    if (overwritten > 0) {
        // The journal holds a bounded number of entries: beyond that the diary is synced.
        if (journal_.pending() > 0 && journal_.pending() + overwritten > journal_format::kMaxEntries && !sync()) {
            descriptor_.result = io_result::kDiskWriteError;
            return false;
        }
        // exchange consumes the test stop, so it applies to this one write only.
        const WriteStop stop = std::exchange(testStop, WriteStop::None);
        if (!journal_.append(first, data, overwritten, stop)) {
            descriptor_.result = io_result::kDiskWriteError;
            // A failed append during a test stop counts as the simulated crash itself: the file is
            // abandoned and no message is shown.
            if (stop != WriteStop::None) {
                abandoned_ = true;
            } else if (report) {
                ctx_.ui.showNotice(QStringLiteral("Fehler bei Zugriff auf ") + journal_.path());
            } else {
                ctx_.log.LogLine(QStringLiteral("Fehler bei Zugriff auf ") + journal_.path());
            }
            return false;
        }
        // At these stops the journal entries are already synced. InRecord also writes half of the
        // first record to tear it. Abandoning the file leaves the journal for the next open to
        // restore.
        if (stop == WriteStop::AfterJournal || stop == WriteStop::InRecord) {
            if (stop == WriteStop::InRecord) {
                const off_t offset = static_cast<off_t>(first) * static_cast<off_t>(data32::kRecordSize);
                [[maybe_unused]] const ssize_t n = ::pwrite(descriptor_.fd, data, data32::kRecordSize / 2, offset);
            }
            abandoned_ = true;
            descriptor_.result = io_result::kDiskWriteError;
            return false;
        }
    }
    // Seek, then write all count records from data. The buffer and record count are restored
    // afterwards so that readIo and writeIo keep working on one record in IoBuffer. A failed seek
    // returns before the buffer is swapped.
    descriptor_.position = first;
    descriptor_.step = FileStep::Seek;
    RunFileStep(ctx_, report, descriptor_);
    if (descriptor_.result != 0) return false;
    unsigned char* const saved = descriptor_.buffer;
    descriptor_.buffer = data;
    descriptor_.recordCount = count;
    descriptor_.step = FileStep::Write;
    RunFileStep(ctx_, report, descriptor_);
    descriptor_.buffer = saved;
    descriptor_.recordCount = 1;
    return descriptor_.result == 0;
}

std::int32_t DiaryFile::recordCount() {
    // A file read through the cache was measured by the check of this very request.
    if (readOnly()) return descriptor_.fileSize;
    std::int32_t n = 0;
    return descriptor_.querySize(n) ? n : 0;
}

bool DiaryFile::seek(int n, bool report) {
    descriptor_.position = n;
    descriptor_.step = FileStep::Seek;
    RunFileStep(ctx_, report, descriptor_);
    return descriptor_.result == 0;
}

// A read of a position inside the read-ahead is served from memory. Example: with aheadFirst_ 40,
// aheadCount_ 10 and filePos 45, at is 5, the sixth record is copied, and filePos becomes 46. A
// filePos of 50 goes to the file.
bool DiaryFile::readIo(bool report) {
    descriptor_.buffer = IoBuffer.data();
    descriptor_.recordCount = 1;
    const std::int64_t at = descriptor_.filePos - aheadFirst_;
    if (aheadCount_ > 0 && at >= 0 && at < aheadCount_) {
        std::memcpy(IoBuffer.data(), ahead_.constData() + at * static_cast<std::int64_t>(data32::kRecordSize),
                    data32::kRecordSize);
        descriptor_.filePos += 1;
        // The result fields are set as a successful read of the file would leave them.
        descriptor_.result = io_result::kOk;
        descriptor_.secondary = 0;
        return true;
    }
    descriptor_.step = FileStep::Read;
    RunFileStep(ctx_, report, descriptor_);
    return descriptor_.result == 0;
}

bool DiaryFile::writeIo(bool report) {
    descriptor_.buffer = IoBuffer.data();
    descriptor_.recordCount = 1;
    descriptor_.step = FileStep::Write;
    RunFileStep(ctx_, report, descriptor_);
    return descriptor_.result == 0;
}

void DiaryFile::trace(const QString& prefix) {
    const int index = ctx_.config.debugIndex;
    // Nothing is logged unless a positive, valid debug index is configured. The value is printed
    // with two decimals.
    if (index <= 0 || !DiaryRecord::valid(index)) return;
    ctx_.log.LogLine(prefix + formatDate(CurrentDate) + QStringLiteral(" : DebugIndex ") + QString::number(index) +
                     QStringLiteral(" = ") + formatFixed(CurrentRecord[index], 2));
}

bool DiaryFile::findFromNotedStart(int year, int month, int day, std::uint16_t& recordNo) {
    TDateTime wanted = 0;
    // note is the date of record 0 noted by an earlier SucheDaten. A date that does not encode, or
    // that lies before that start, falls back to the full search.
    if (!tryEncodeDate(year, month, day, wanted) || wanted < cached_->note) return false;
    // The distance is in whole days. Example: with note at day D and wanted at D+3, record 3 is
    // read and must carry D+3.
    const double distance = std::trunc(wanted - cached_->note);
    if (distance > descriptor_.fileSize - 1 || distance >= data32::kMaxRecords) return false;
    const int n = static_cast<int>(distance);
    TDateTime stored = 0;
    if (!seek(n, false) || !readIo(false) || !DiaryRecord::date(IoBuffer.data(), stored) || stored != wanted)
        return false;
    // A second seek is needed because readIo moved the position past the record. Callers expect
    // the file to stand at record n. The seek's result is ignored.
    seek(n, false);
    recordNo = static_cast<std::uint16_t>(n);
    LastFoundRecordNo = n;
    LastSearchFound = true;
    lastSearchFailure = SearchFailure::None;
    return true;
}

bool DiaryFile::SucheDaten(int year, int month, int day, std::uint16_t& recordNo) {
    // The failure values are set first, so every early return below reports ReadError and record 0
    // unless it sets a reason of its own.
    LastSearchFound = false;
    lastSearchFailure = SearchFailure::ReadError;
    recordNo = 0;
    // A diary kept open for reading remembers the date of its record 0. The file may have
    // been changed in place since, so the record found that way must carry the date asked
    // for; anything else is searched again from record 0, with all its messages.
    if (readOnly() && cached_->noted && findFromNotedStart(year, month, day, recordNo)) return true;
    const QString& name = descriptor_.fileName;
    // The size known since the open (kept up to date by our own writes) saves asking the
    // file system again on every request.
    std::int32_t size = descriptor_.fileSize;
    // The size is queried only when the known size is zero or less. A successful query may still
    // give 0, which later fails as AfterEnd.
    if (!descriptor_.isOpen() || (size <= 0 && !descriptor_.querySize(size))) {
        ctx_.log.LogLine(
            QStringLiteral("SucheDaten : Zugriffsfehler ! Evtl. lesen andere Benutzer aus der Datenbank."));
        return false;
    }
    if (!seek(0, false) || !readIo(false)) {
        ctx_.log.LogLine(QStringLiteral("SucheDaten : Fehler bei Suche nach Satz 0 in ") + name);
        return false;
    }
    const DiaryRecord first = DiaryRecord::fromBytes(IoBuffer.data());
    TDateTime firstDate = 0, wanted = 0;
    if (readOnly()) {
        // The note is refreshed from the record 0 just read. It is marked as not noted when that
        // record's date is invalid, so the shortcut is skipped next time.
        cached_->noted = first.date(cached_->note);
    }
    if (!first.date(firstDate) || !tryEncodeDate(year, month, day, wanted)) {
        ctx_.log.LogLine(QStringLiteral("SucheDaten : Fehler bei Datums-Encodierung in ") + name);
        // first.date is called again to tell which conversion failed. If record 0's date is valid,
        // the wanted date is bad (BadDate); otherwise record 0 itself is broken (Continuity).
        lastSearchFailure = first.date(firstDate) ? SearchFailure::BadDate : SearchFailure::Continuity;
        return false;
    }
    const QString missing =
        QStringLiteral("SucheDaten : ") + formatDate(wanted) + QStringLiteral(" nicht vorhanden ! ") + name;
    if (wanted < firstDate) {
        ctx_.log.LogLine(missing);
        lastSearchFailure = SearchFailure::BeforeStart;
        return false;
    }
    const double distance = std::trunc(wanted - firstDate);
    // Example: with record 0 at day X, wanted at X+31 and size 31, the distance 31 > 30, so the
    // result is AfterEnd.
    if (distance > size - 1 || distance >= data32::kMaxRecords) {
        ctx_.log.LogLine(missing);
        lastSearchFailure = SearchFailure::AfterEnd;
        return false;
    }
    const int n = static_cast<int>(distance);
    if (!seek(n, false) || !readIo(false)) {
        ctx_.log.LogLine(QStringLiteral("SucheDaten : Fehler bei Zugriff auf die Tagebuchdatei (3) !"));
        return false;
    }
    const DiaryRecord found = DiaryRecord::fromBytes(IoBuffer.data());
    TDateTime storedDate = 0;
    // A record at the computed place with another date means the file does not hold one record per
    // day from record 0. Both dates are logged.
    if (!found.date(storedDate) || storedDate != wanted) {
        int sd = 0, sm = 0, sy = 0;
        found.storedDate(sd, sm, sy);
        ctx_.log.LogLine(QStringLiteral("Fehler in der Datenkontinuität ! ") + name + QStringLiteral("\r\n") +
                         QStringLiteral("Daten vom %1.%2.%3 nicht gefunden.").arg(day).arg(month).arg(year) +
                         QStringLiteral("\r\n") +
                         QStringLiteral("Falsches Satzdatum : %1.%2.%3 !").arg(sd).arg(sm).arg(sy) +
                         QStringLiteral("\r\n") + QStringLiteral("Bitte überprüfen Sie die Datei Tagebuchdatei."));
        lastSearchFailure = SearchFailure::Continuity;
        return false;
    }
    seek(n, false);
    recordNo = static_cast<std::uint16_t>(n);
    LastFoundRecordNo = n;
    LastSearchFound = true;
    lastSearchFailure = SearchFailure::None;
    return true;
}

bool DiaryFile::Lesen(int n) {
    // For n > 0, one seek to n-1 and two reads fill PreviousRecord and then CurrentRecord. For n
    // <= 0, PreviousRecord holds only the no-value marker.
    if (n > 0) {
        if (!seek(n - 1, false) || !readIo(false)) {
            ctx_.log.LogLine(QStringLiteral("Fehler beim Lesen der Tagebuchdatei (1) !"));
            return false;
        }
        PreviousRecord = DiaryRecord::fromBytes(IoBuffer.data());
        if (!readIo(false)) {
            ctx_.log.LogLine(QStringLiteral("Fehler beim Lesen der Tagebuchdatei (1) !"));
            return false;
        }
    } else {
        PreviousRecord.fill(data32::kNoValue);
        if (!seek(n, false) || !readIo(false)) {
            ctx_.log.LogLine(QStringLiteral("Fehler beim Lesen der Tagebuchdatei (2) !"));
            return false;
        }
    }
    CurrentRecordNo = n;
    CurrentRecord = DiaryRecord::fromBytes(IoBuffer.data());
    TDateTime d = 0;
    // CurrentDate becomes 0 when the record's date does not convert.
    CurrentDate = CurrentRecord.date(d) ? d : 0.0;
    trace(QStringLiteral("Lesen, "));
    return true;
}

bool DiaryFile::LesenNeu(int n, int& day, int& month, int& year) {
    // day, month and year are in-out. On success the record's stored date overwrites them; on
    // failure they date the blank record.
    bool ok = seek(n, false) && readIo(false);
    if (ok) {
        CurrentRecord = DiaryRecord::fromBytes(IoBuffer.data());
        CurrentRecord.storedDate(day, month, year);
        CurrentRecordNo = n;
    } else {
        // IoBuffer receives the bytes of a default-constructed record, so it keeps nothing of an
        // earlier read. CurrentRecordNo keeps its old value.
        CurrentRecord.fill(data32::kNoValue);
        DiaryRecord blank;
        blank.toBytes(IoBuffer.data());
        CurrentRecord.setDate(day, month, year);
    }
    TDateTime d = 0;
    // CurrentDate comes from the date now held in day, month and year, and is 0 if that date does
    // not encode.
    CurrentDate = tryEncodeDate(year, month, day, d) ? d : 0.0;
    if (ok) trace(QStringLiteral("LesenNeu, "));
    return ok;
}

bool DiaryFile::Schreiben(int n) {
    // Record n is read with report on. A write is refused unless the record on disk carries
    // CurrentDate, so a day cannot land in another day's slot. The lock is checked only after the
    // date.
    if (!seek(n, true) || !readIo(true)) return false;
    const DiaryRecord onDisk = DiaryRecord::fromBytes(IoBuffer.data());
    TDateTime storedDate = 0;
    if (!onDisk.date(storedDate) || storedDate != CurrentDate) {
        ctx_.log.LogLine(descriptor_.fileName + QStringLiteral(": Datum des aktuellen Datensatzes nicht korrekt !") +
                         QStringLiteral("\r\n") +
                         QStringLiteral("Daten werden nicht gespeichert. Bitte Tagebuchdatei überprüfen !"));
        return false;
    }
    if (ctx_.flags.lockCheckEnabled && !bypassLockCheck && onDisk.isLocked()) {
        int d = 0, m = 0, y = 0;
        onDisk.storedDate(d, m, y);
        ctx_.log.LogLine(descriptor_.fileName +
                         QStringLiteral(" : Datensatz gesperrt !  %1.%2.%3").arg(d).arg(m).arg(y));
        return false;
    }
    // Last line of defence: a value no reader can use (it would also spoil the day's
    // checksum) is stored as "no value" instead, whichever path brought it.
    for (int i = 1; i <= data32::kLockIndex; ++i) {
        if (!data32::isStorableValue(CurrentRecord[i])) {
            ctx_.log.LogLine(descriptor_.fileName + QStringLiteral(" : unzulässiger Wert bei Index ") +
                             QString::number(i) + QStringLiteral(" wird als fehlender Wert gespeichert !"));
            CurrentRecord[i] = data32::kNoValue;
        }
    }
    // onDisk was copied out of IoBuffer before this line overwrites IoBuffer with the record to
    // write.
    CurrentRecord.toBytes(IoBuffer.data());
    const int index = ctx_.config.debugIndex;
    if (index > 0 && DiaryRecord::valid(index)) {
        ctx_.log.LogLine(QStringLiteral("Schreiben : DebugIndex ") + QString::number(index) + QStringLiteral(" = ") +
                         formatFixed(CurrentRecord[index], 2));
    }
    // report is true, so access errors in the write appear as notices.
    return writeRecords(n, IoBuffer.data(), 1, true);
}

// No read of the existing record happens, so the date and lock checks are skipped, and errors are
// not reported as notices.
bool DiaryFile::writeRecordUnchecked(int n, const DiaryRecord& record) {
    record.toBytes(IoBuffer.data());
    return writeRecords(n, IoBuffer.data(), 1, false);
}

bool DiaryFile::readRaw(int first, int count, QByteArray& out) {
    out.clear();
    if (!descriptor_.isOpen() || first < 0 || count < 0) return false;
    const std::int32_t size = recordCount();
    // Example: with size 100, first 95 and count 10, 5 records are read. A first equal to size
    // gives an empty result, and the zero-record read still runs.
    if (first > size) return false;
    const int n = std::min(count, size - first);
    out.resize(static_cast<qsizetype>(n) * static_cast<qsizetype>(data32::kRecordSize));
    descriptor_.position = first;
    descriptor_.step = FileStep::Seek;
    PerformFileStep(descriptor_);
    if (descriptor_.result != 0) return false;
    descriptor_.buffer = reinterpret_cast<unsigned char*>(out.data());
    descriptor_.recordCount = n;
    descriptor_.step = FileStep::Read;
    PerformFileStep(descriptor_);
    // The buffer is restored whatever the result, so later readIo calls use IoBuffer again.
    descriptor_.buffer = IoBuffer.data();
    descriptor_.recordCount = 1;
    return descriptor_.result == 0;
}

bool DiaryFile::writeRaw(int first, const QByteArray& records) {
    if (!descriptor_.isOpen() || first < 0 || records.size() % static_cast<qsizetype>(data32::kRecordSize) != 0)
        return false;
    // The copy provides the non-const pointer that writeRecords takes, since records is const.
    QByteArray copy = records;
    auto* data = reinterpret_cast<unsigned char*>(copy.data());
    const int total = static_cast<int>(records.size() / static_cast<qsizetype>(data32::kRecordSize));
    // In pieces the journal can hold.
    for (int done = 0; done < total;) {
        // Example: total = 2 * kMaxEntries + 1 makes three calls. A failure stops the loop with
        // the earlier pieces already written.
        const int count = std::min(total - done, journal_format::kMaxEntries);
        if (!writeRecords(first + done, data + static_cast<std::size_t>(done) * data32::kRecordSize, count, false))
            return false;
        done += count;
    }
    return true;
}

void DiaryFile::readAhead(int first, int count) {
    // The old read-ahead is dropped first, so a writable file or a failed read leaves none, and
    // readIo goes to the file.
    ahead_.clear();
    aheadCount_ = 0;
    if (!readOnly()) return;
    QByteArray records;
    if (!readRaw(first, count, records)) return;
    ahead_ = std::move(records);
    aheadFirst_ = first;
    // The count comes from the bytes actually read, which may be fewer than asked for at the end
    // of the file.
    aheadCount_ = static_cast<int>(ahead_.size() / static_cast<qsizetype>(data32::kRecordSize));
}

QByteArrayView DiaryFile::readAheadRecords(int first, int count) const {
    // Only a request that starts exactly at aheadFirst_ and stays within the buffered records gets
    // bytes.
    if (aheadCount_ <= 0 || first != aheadFirst_ || count <= 0 || count > aheadCount_) return {};
    return QByteArrayView(ahead_).first(static_cast<qsizetype>(count) * static_cast<qsizetype>(data32::kRecordSize));
}

TDateTime DiaryFile::readAheadDate(int n) const {
    // Nothing here checks n; the caller must keep it within aheadFirst_ to aheadFirst_ +
    // aheadCount_ - 1. Example: with aheadFirst_ 40 and n 42, the record starts two records into
    // ahead_.
    const auto* bytes = reinterpret_cast<const unsigned char*>(ahead_.constData()) +
                        static_cast<qsizetype>(n - aheadFirst_) * static_cast<qsizetype>(data32::kRecordSize);
    TDateTime d = 0.0;
    return DiaryRecord::date(bytes, d) ? d : 0.0;
}

bool DiaryFile::readRecord(int n, DiaryRecord& out) {
    // This goes through readIo, so read-ahead serves it. CurrentRecord and PreviousRecord stay
    // unchanged, but IoBuffer holds record n afterwards and the file stands after it.
    if (!seek(n, false) || !readIo(false)) return false;
    out = DiaryRecord::fromBytes(IoBuffer.data());
    return true;
}

}  // namespace karstell
