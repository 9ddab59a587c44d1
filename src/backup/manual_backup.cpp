/*
 * Runs the manual backups of plant diaries: a period backup of one plant into a single record
 * file, a copy of a plant's master data into a directory, and a complete backup of every plant
 * into a dated directory, plus reading the backup log back. BackupPlant saves the master data
 * first when asked, opens the plant's diary and hands both to a PeriodBackup, whose run calls
 * openTarget, confirmStart, copyDays and recordSuccess in that order. The flags append_ and
 * hadBackup_ are set by openTarget and decide how confirmStart prepares the writer and how
 * keepWholeRecords treats a copy that stopped early. Questions and messages go through ctx.ui, and
 * progress and new log lines go through the optional callbacks.
 */
#include "backup/manual_backup.h"

#include "backup/backup_files.h"
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/long_job.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "diary/data32_format.h"
#include "diary/diary_file.h"
#include "plants/limits_ini.h"
#include "plants/plant_directory.h"
#include "plants/plant_table.h"

#include <QDir>
#include <QFileInfo>

namespace karstell {
namespace {

// The main configuration is a small text file; anything far larger is not ours.
constexpr qint64 kMaxConfigSize = 16LL * 1024 * 1024;

// An existing directory counts as success without calling makeDirectory; only otherwise does
// makeDirectory's result decide.
bool makeOneLevel(const QString& dir) { return QFileInfo(dir).isDir() || makeDirectory(dir); }

// Day, month and year are joined with dots and no zero padding, so day 5 of month 3 gives "5.3."
// followed by the year's number.
QString dayText(TDateTime day) {
    int y = 0, m = 0, d = 0;
    decodeDate(day, y, m, d);
    return QString::number(d) + '.' + QString::number(m) + '.' + QString::number(y);
}

// One master-data file: `openText` when it cannot be opened (or the new file not created),
// `loopText` when the copy itself fails.
struct MasterFile {
    // Looked up case-insensitively in the plant directory, and written under this exact spelling
    // in the target.
    const char* name;
    const char* loopText;
    const char* openText;
};

// TargetExists counts as success just like Copied, so a run into a directory that already holds
// the file goes on; the two failure kinds pick which of the file's two texts is shown.
bool copyMasterFile(ServerContext& ctx, const QString& sourceDir, const QString& target, const MasterFile& file) {
    const QString name = QString::fromLatin1(file.name);
    switch (copyFile(resolveCaseInsensitive(sourceDir, name), target + name)) {
        case CopyResult::Copied:
        case CopyResult::TargetExists:
            return true;
        case CopyResult::CannotOpen:
            ctx.ui.showMessage(QString::fromUtf8(file.openText));
            return false;
        case CopyResult::Failed:
            ctx.ui.showMessage(QString::fromUtf8(file.loopText));
            return false;
    }
    // Reached only when copyFile returns none of the four handled values; this counts as failure
    // with no message.
    return false;
}

// Case-insensitive prefix test: "lb01.txt" upper-cases to "LB01.TXT" and matches "LB", while
// "xb_1" matches nothing.
bool isReportFile(const QString& name) {
    const QString upper = name.toUpper();
    for (const char* prefix : {"B_", "LB", "OTX", "STAX"}) {
        if (upper.startsWith(QLatin1String(prefix))) return true;
    }
    return false;
}

// The entries are indexed by the plant number itself, but the names list from 0, so an empty entry
// name for plant 3 falls back to names[2]; value() gives an empty string when that index is
// missing.
QString plantNameOf(const PlantTable& plants, int plant) {
    const QString& name = plants.entries[static_cast<std::size_t>(plant)].name;
    return name.isEmpty() ? plants.names.value(plant - 1) : name;
}

// The period backup proper, the plant's diary open.
class PeriodBackup {
public:
    // Only references are kept, so ctx, request, callbacks and diary must outlive the object;
    // BackupPlant builds it on the stack beside the diary it opened.
    PeriodBackup(ServerContext& ctx, const PeriodBackupRequest& request, const BackupCallbacks& callbacks,
                 DiaryFile& diary, bool masterDataSaved)
        : ctx_(ctx), request_(request), callbacks_(callbacks), diary_(diary), masterDataSaved_(masterDataSaved) {}

    BackupResult run();

private:
    // The backup file: an existing one is shown and, as asked or requested, overwritten or
    // appended to (then `start` moves to the day after its last). An outcome ends the run.
    std::optional<BackupOutcome> openTarget(const QString& file, TDateTime& start);
    // The last question before the copy, and the checks of an appended period; a new file
    // is created beside the target.
    std::optional<BackupOutcome> confirmStart(const QString& file, TDateTime start, TDateTime end);
    // Copies the days start..end (each checked for its date) and stores the file.
    BackupOutcome copyDays(TDateTime start, TDateTime end);
    // The backup log, the plant's date of the last backup, the final message.
    void recordSuccess(const QString& dir);
    // Only the outcome is set here; the file and the record count were filled in earlier and are
    // returned with it.
    BackupResult finish(BackupOutcome outcome) {
        result_.outcome = outcome;
        return result_;
    }
    // Keeps or drops what a copy loop that stopped early has written (never a torn record).
    void keepWholeRecords(bool writeFailed);

    ServerContext& ctx_;
    const PeriodBackupRequest& request_;
    const BackupCallbacks& callbacks_;
    DiaryFile& diary_;
    const bool masterDataSaved_;
    // file is set by run; records counts the days written by copyDays and is reset to 0 whenever
    // keepWholeRecords drops what was written.
    BackupResult result_;
    // Either opened on the existing file by openTarget (append) or created beside the target by
    // confirmStart (new file); never both in one run.
    BackupFileWriter writer_;
    // Set only by openTarget, and only when a backup file already exists and is kept.
    bool append_ = false;
    // Whether the target path existed before the run; keepWholeRecords uses it so a stopped copy
    // never replaces an older backup.
    bool hadBackup_ = false;
};

// Three cases: an append is cut back after a write error or else synced, then closed; a new file
// with no older backup, no write error and at least one day is committed; anything else is
// discarded. A stop after 10 days into an empty target keeps a 10-day file, the same stop over an
// existing backup keeps nothing.
void PeriodBackup::keepWholeRecords(bool writeFailed) {
    if (append_) {
        // The days appended before the stop are whole and contiguous; after a write error
        // the file goes back to the length it had.
        if (writeFailed) {
            writer_.truncateBack();
            result_.records = 0;
        } else {
            writer_.sync();
        }
        writer_.close();
    } else if (!writeFailed && !hadBackup_ && result_.records > 0) {
        // The days before the stop become the new backup file; an older backup is never
        // replaced by a partial one.
        writer_.commit();
    } else {
        writer_.discard();
        result_.records = 0;
    }
}

// Checks the period and the drive, then the four steps in order; openTarget may move start
// forward, so confirmStart and copyDays both see the day after the backup's last.
BackupResult PeriodBackup::run() {
    const QString dir = withFinalSeparator(request_.targetDir);
    TDateTime start = dateOnly(request_.start);
    const TDateTime end = dateOnly(request_.end);
    // The period must span at least two days: start equal to end is refused here as well as start
    // after end.
    if (start >= end) {
        ctx_.ui.showMessage(QStringLiteral("Falscher Zeitraum gewählt !"));
        return finish(BackupOutcome::Declined);
    }
    const QString file = dir + periodBackupFileName(request_.plantName);
    result_.file = file;
    const bool ask = request_.existing == ExistingBackup::Ask;
    // Only a short target, under four characters once the final separator is added (a drive root),
    // gets the diskette question, and only in Ask mode.
    if (ask && dir.size() < 4 && !ctx_.ui.askYesNo(QStringLiteral("Formatierte Diskette eingelegt ?"), false))
        return finish(BackupOutcome::Declined);
    // A drive state that reportDriveState rejects ends the run as Failed before any file is
    // touched.
    if (!reportDriveState(ctx_, testBackupDrive(dir, true))) return finish(BackupOutcome::Failed);

    if (const auto stopped = openTarget(file, start)) return finish(*stopped);
    if (const auto stopped = confirmStart(file, start, end)) return finish(*stopped);
    const BackupOutcome copied = copyDays(start, end);
    if (copied != BackupOutcome::Done) return finish(copied);
    if (!masterDataSaved_) {
        // The days are there, but a backup without the master data asked for is not one to
        // log or date as done.
        ctx_.ui.showMessage(QStringLiteral("Sicherung unvollständig : die Stammdaten wurden nicht gesichert !"));
        return finish(BackupOutcome::Failed);
    }
    recordSuccess(dir);
    return finish(BackupOutcome::Done);
}

// Missing and Unreadable end the run; Empty only warns, so an empty file can still be overwritten
// or appended to, with start unchanged. When no file exists nothing is asked and append_ stays
// false even for ExistingBackup::Append.
std::optional<BackupOutcome> PeriodBackup::openTarget(const QString& file, TDateTime& start) {
    const bool ask = request_.existing == ExistingBackup::Ask;
    hadBackup_ = pathEntryExists(file);
    if (hadBackup_) {
        const BackupFileRange range = readBackupFileRange(file);
        switch (range.state) {
            case BackupFileRange::State::Missing:
                ctx_.ui.showMessage(QStringLiteral("Kann vorhandene Sicherungsdatei nicht öffnen !"));
                return BackupOutcome::Failed;
            case BackupFileRange::State::Unreadable:
                ctx_.ui.showMessage(QStringLiteral("Fehler beim Lesen der Sicherungsdatei !"));
                return BackupOutcome::Failed;
            case BackupFileRange::State::Empty:
                ctx_.ui.showMessage(QStringLiteral("Sicherungslaufwerk enthält keine Daten !"));
                break;
            case BackupFileRange::State::Ok:
                if (callbacks_.showContent) callbacks_.showContent(range.first, range.last);
                break;
        }
        if (ask) {
            if (!ctx_.ui.askYesNo(
                    QStringLiteral("Vorhandene Sicherung auf Sicherungslaufwerk vollständig überschreiben ?"), false)) {
                if (!ctx_.ui.askYesNo(QStringLiteral("Neue Daten an vorhandene Sicherung anhängen ?"), false))
                    return BackupOutcome::Declined;
                append_ = true;
            }
        } else {
            // Without questions the request decides: Overwrite leaves append_ false.
            append_ = request_.existing == ExistingBackup::Append;
        }
        if (append_) {
            if (!writer_.openForAppend(file)) {
                ctx_.ui.showMessage(
                    QStringLiteral("Kann Sicherungslaufwerk nicht beschreiben ! Schreibschutz entfernen."));
                return BackupOutcome::Failed;
            }
            // Only a readable range moves start: a backup whose last record is day D makes the
            // copy begin at D + 1.
            if (range.state == BackupFileRange::State::Ok) start = range.last + 1;
        }
    }

    return std::nullopt;
}

// firstDay comes from start as openTarget left it, so an append question names the day after the
// saved one.
std::optional<BackupOutcome> PeriodBackup::confirmStart(const QString& file, TDateTime start, TDateTime end) {
    const bool ask = request_.existing == ExistingBackup::Ask;
    const QString firstDay = dayText(start);
    if (!append_) {
        if (ask && !ctx_.ui.askYesNo(QStringLiteral("Daten ab dem ") + firstDay + QStringLiteral(" sichern ?\r\n") +
                                         QStringLiteral("Die schon vorhandenen Daten auf dem\r\n") +
                                         QStringLiteral("Sicherungslaufwerk werden dabei gelöscht !"),
                                     false))
            return BackupOutcome::Declined;
        if (!writer_.createBeside(file)) {
            ctx_.ui.showMessage(QStringLiteral("Kann Sicherungslaufwerk nicht beschreiben ! Schreibschutz entfernen."));
            return BackupOutcome::Failed;
        }
    } else {
        if (ask && !ctx_.ui.askYesNo(QStringLiteral("Daten ab dem ") + firstDay + QStringLiteral(" an eine evtl.\r\n") +
                                         QStringLiteral("vorhandene Sicherung anhängen ?"),
                                     false))
            return BackupOutcome::Declined;
        // The existing backup already reaches past the requested end, so nothing is left to
        // append.
        if (start > end) {
            ctx_.ui.showMessage(QStringLiteral("Zeitraum auf Sicherungslaufwerk ist \r\n") +
                                QStringLiteral("größer als der ausgewählte Zeitraum ! \r\n") +
                                QStringLiteral("Benutzen Sie eine neue Diskette."));
            return BackupOutcome::Declined;
        }
        // Example: a backup ending on day 10 moves start to 11; a requested start of 15 would
        // leave days 11 to 14 out, so it is refused.
        if (start < dateOnly(request_.start)) {
            // An appended backup may not leave a gap.
            ctx_.ui.showMessage(QStringLiteral("Das Startdatum ist größer als das Datum\r\n") +
                                QStringLiteral("des letzten Datensatzes auf dem Sicherungslaufwerk ! \r\n") +
                                QStringLiteral("Benutzen Sie eine neue Diskette."));
            return BackupOutcome::Declined;
        }
    }

    return std::nullopt;
}

// SucheDaten gives the record of the start day; the following days are read from consecutive
// records, and each must carry exactly the day expected, or the copy ends with keepWholeRecords
// deciding what stays.
BackupOutcome PeriodBackup::copyDays(TDateTime start, TDateTime end) {
    int y = 0, m = 0, d = 0;
    decodeDate(start, y, m, d);
    std::uint16_t recordNo = 0;
    if (!diary_.SucheDaten(y, m, d, recordNo)) return BackupOutcome::Failed;  // SucheDaten logged why

    // Both ends are included: start 100 and end 109 make 10 days.
    const qint64 total = static_cast<qint64>(end - start) + 1;
    LongJob job(ctx_,
                {.dataManagement = true, .serverBusy = false, .label = ServerConfig::plantDirName(request_.plant)});
    // An int so the count can go past the 16-bit start record without wrapping.
    int n = recordNo;
    for (TDateTime expected = start; expected <= end; expected += 1, ++n) {
        // job.step reports false when the run must stop; what was written stays as whole records.
        if (!job.step(static_cast<qint64>(expected - start), total)) {
            keepWholeRecords(false);
            return BackupOutcome::Stopped;
        }
        DiaryRecord record;
        if (!diary_.readRecord(n, record)) {
            ctx_.ui.showMessage(QStringLiteral("Fehler beim Lesen der DATA.TGB !"));
            // A read error leaves the writer intact, so it is passed as no write failure.
            keepWholeRecords(false);
            return BackupOutcome::Failed;
        }
        TDateTime date = 0;
        const bool dated = record.date(date);
        // An undated record is reported with day 0 before the date check fails it.
        if (callbacks_.progress) callbacks_.progress(dated ? date : 0, static_cast<qint64>(expected - start), total);
        if (!dated || date != expected) {
            ctx_.ui.showMessage(QStringLiteral("Falsches Datum in der Tagebuchdatei > DATA.TGB < !"));
            ctx_.ui.showMessage(QStringLiteral("Informieren Sie Vandrell Systems, um Ihnen bei\r\n") +
                                QStringLiteral("der Korrektur der Daten behilflich zu sein."));
            keepWholeRecords(false);
            return BackupOutcome::Failed;
        }
        // A zero-filled buffer of exactly one record, filled by toBytes, so each write adds one
        // whole record.
        QByteArray bytes(static_cast<qsizetype>(data32::kRecordSize), '\0');
        record.toBytes(reinterpret_cast<unsigned char*>(bytes.data()));
        if (!writer_.write(bytes)) {
            ctx_.ui.showMessage(QStringLiteral("Fehler beim Schreiben auf das Sicherungslaufwerk !"));
            keepWholeRecords(true);
            return BackupOutcome::Failed;
        }
        ++result_.records;
    }
    if (callbacks_.progress) callbacks_.progress(end, total, total);
    // A new file is committed over the target only now, after every day was written; an append is
    // synced in place.
    const bool stored = append_ ? writer_.sync() : writer_.commit();
    if (!stored) {
        ctx_.ui.showMessage(QStringLiteral("Fehler beim Schreiben auf das Sicherungslaufwerk !"));
        // After a failed commit or sync the append is cut back or the new file discarded, so
        // nothing partial is left.
        keepWholeRecords(true);
        return BackupOutcome::Failed;
    }
    writer_.close();

    return BackupOutcome::Done;
}

// The log callback fires only when appendBackupLog returned a line; a failed write of the
// last-backup date is logged but the success message is still shown.
void PeriodBackup::recordSuccess(const QString& dir) {
    // The log is a convenience: failing to write it changes nothing of the backup.
    const QString line = appendBackupLog(ctx_, request_.plant, dir);
    if (!line.isEmpty() && callbacks_.logLineAdded) callbacks_.logLineAdded(request_.plant, line);
    LimitsIni limits = LimitsIni::ofPlant(ctx_, request_.plant);
    limits.write(limits::kLastBackup, formatDate(ctx_.clock.now()));
    if (!limits.flush())
        ctx_.log.LogLine(QStringLiteral("Fehler beim Schreiben von ") + limits.path() + QStringLiteral(" !"));
    ctx_.ui.showMessage(QStringLiteral("Sicherung erfolgreich abgeschlossen."));
}

}  // namespace

// backupOrigin compares this same name, built from an ID.TXT line, with a backup's file name to
// find the plant's master data.
QString periodBackupFileName(const QString& plantName) {
    return QStringLiteral("PDATA32_") + fileNameSafe(plantName) + QStringLiteral(".TGB");
}

// Files are written in a fixed order and the first failure stops it, leaving the files already
// written in the target.
bool BackupMasterData(ServerContext& ctx, int plant, const QString& plantName, const QString& targetDir,
                      bool announce) {
    const QString target = withFinalSeparator(targetDir);
    if (!makeOneLevel(target)) {
        ctx.ui.showMessage(QStringLiteral("Verzeichnis ") + target + QStringLiteral(" konnte nicht erstellt werden !"));
        return false;
    }
    const QString source = ctx.config.plantDir(plant);
    static constexpr MasterFile kDefinitions{"XNAM32.TGB", "Fehler beim Kopieren der Parameterdatei(1) !",
                                             "Fehler beim Kopieren der Parameterdatei(2) !"};
    static constexpr MasterFile kGroups{"XGRUP.TGB", "Fehler beim Kopieren der Gruppendatei(1) !",
                                        "Fehler beim Kopieren der Gruppendatei(2) !"};
    static constexpr MasterFile kLimits{"LIMITS.INI", "Kann LIMITS.INI nicht auf Sicherungslaufwerk speichern !",
                                        "Fehler beim Kopieren der Grenzwertdatei !"};
    static constexpr MasterFile kAnnual{"JPARM32.TGB", "Fehler beim Kopieren der Jahresparameterdatei(1) !",
                                        "Fehler beim Kopieren der Jahresparameterdatei(2) !"};
    if (!copyMasterFile(ctx, source, target, kDefinitions) || !copyMasterFile(ctx, source, target, kGroups))
        return false;
    // Only a regular file under kMaxConfigSize is read; every other status is shown as not found.
    const RegularFileRead config = readRegularFile(ctx.config.configPath, kMaxConfigSize, LinkRule::WithinDirectory);
    if (config.status != FileStatus::Regular) {
        ctx.ui.showMessage(QStringLiteral("KARSTELLSERVER.INI nicht gefunden !"));
        return false;
    }
    if (!writeFileAtomic(target + QStringLiteral("KARSTELLSERVER.INI"), config.bytes)) {
        ctx.ui.showMessage(QStringLiteral("Kann KARSTELLSERVER.INI nicht auf Sicherungslaufwerk speichern !"));
        return false;
    }
    if (!copyMasterFile(ctx, source, target, kLimits) || !copyMasterFile(ctx, source, target, kAnnual)) return false;
    // The plant name in CP1252 with a CRLF line end, the line backupOrigin reads back.
    if (!writeFileAtomic(target + QStringLiteral("ID.TXT"), toCp1252(plantName) + "\r\n")) {
        ctx.ui.showMessage(QStringLiteral("Kann KA-Identifikation nicht speichern !"));
        return false;
    }
    if (announce) ctx.ui.showMessage(QStringLiteral("Stammdaten gesichert."));
    return true;
}

// The master data goes into the plant's directory below the target and is written before the diary
// is opened, so a failed openPlant returns the default result (Failed) with the master data
// already saved.
BackupResult BackupPlant(ServerContext& ctx, const PeriodBackupRequest& request, const BackupCallbacks& callbacks) {
    const QString plantDir = ServerConfig::plantDirName(request.plant);
    // True when no master data was asked for, so only a requested save that failed marks the run.
    const bool masterDataSaved =
        !request.withMasterData ||
        BackupMasterData(ctx, request.plant, request.plantName,
                         withFinalSeparator(request.targetDir) + plantDir + QStringLiteral("/"), true);
    DiaryFile diary(ctx);
    if (!diary.openPlant(plantDir, true)) return {};  // the access layer showed the failure
    PeriodBackup backup(ctx, request, callbacks, diary, masterDataSaved);
    return backup.run();
}

// Each plant gets its master data and a whole-diary copy below one directory named by the date
// stamp; failed plants are collected and named at the end instead of ending the run.
BackupResult BackupAllPlants(ServerContext& ctx, const PlantTable& plants, const QString& rootDir, bool withReports,
                             const BackupCallbacks& callbacks) {
    BackupResult result;
    const QString stamp = formatDateTime(QStringLiteral("yyyy_mm_dd"), ctx.clock.now());
    const QString base = withFinalSeparator(rootDir);
    const QString upper = base.toUpper();
    // Drive letters A: and B: are refused in either case before any directory is made.
    if (upper.startsWith(QLatin1String("A:")) || upper.startsWith(QLatin1String("B:"))) {
        ctx.ui.showMessage(QStringLiteral("Komplett-Sicherung nach Laufwerk A: oder B: nicht möglich !"));
        result.outcome = BackupOutcome::Declined;
        return result;
    }
    const QString root = base + stamp;
    result.file = root;
    // The outcome is still the default Failed when the directory cannot be made.
    if (!makeOneLevel(root)) {
        ctx.ui.showMessage(QStringLiteral("Verzeichnis ") + root + QStringLiteral(" konnte nicht erstellt werden !"));
        return result;
    }
    LongJob job(ctx, {.dataManagement = true, .serverBusy = false, .label = QString()});
    result.outcome = BackupOutcome::Done;
    for (int n = 1; n <= plants.count; ++n) {
        // A stop returns at once, without the closing message and without marking the remaining
        // plants.
        if (!job.step(n - 1, plants.count)) {
            result.outcome = BackupOutcome::Stopped;
            return result;
        }
        if (callbacks.progress) callbacks.progress(0, n - 1, plants.count);
        const QString dirName = ServerConfig::plantDirName(n);
        const QString target = root + '/' + dirName + '/';
        const QString source = resolveCaseInsensitive(ctx.config.startDir, dirName);
        const bool master = BackupMasterData(ctx, n, plantNameOf(plants, n), target, false);
        // Checked only when BackupMasterData left the target directory; here only a fresh copy
        // counts, and an existing PDATA32.TGB (TargetExists) fails the plant.
        const bool diary =
            QFileInfo(target).isDir() && copyFile(resolveCaseInsensitive(source, QStringLiteral("DATA32.TGB")),
                                                  target + QStringLiteral("PDATA32.TGB")) == CopyResult::Copied;
        if (!diary) ctx.ui.showMessage(QStringLiteral("Fehler beim Sichern der Rohdaten : ") + dirName);
        if (master && diary) {
            const QString line = appendBackupLog(ctx, n, target);
            if (!line.isEmpty() && callbacks.logLineAdded) callbacks.logLineAdded(n, line);
            // Whole records in the copy: a file of 365 records adds 365.
            result.records +=
                QFileInfo(target + QStringLiteral("PDATA32.TGB")).size() / static_cast<qint64>(data32::kRecordSize);
        } else {
            result.failedPlants << dirName;
        }
        if (withReports && QFileInfo(target).isDir()) {
            // Reports are extras: a file that cannot be copied does not fail the plant.
            const QStringList files = QDir(source).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            for (const QString& file : files) {
                // copyFile's result is not checked, so a report that fails to copy leaves the
                // plant counted as saved.
                if (isReportFile(file)) copyFile(joinPath(source, file), target + file);
            }
        }
    }
    if (callbacks.progress) callbacks.progress(0, plants.count, plants.count);
    QString text = QStringLiteral("Stammdaten und Rohdaten im Verzeichnis ") + root + QStringLiteral(" gesichert.");
    if (!result.failedPlants.isEmpty()) {
        text += QStringLiteral("\r\nNicht gesichert : ") + result.failedPlants.join(QStringLiteral(", ")) +
                QStringLiteral(" !");
        // One failed plant makes the whole run Failed, though the other plants were saved.
        result.outcome = BackupOutcome::Failed;
    }
    ctx.ui.showMessage(text);
    return result;
}

// A file that is not a regular file within the 16 MiB limit gives an empty list; blank lines are
// removed.
QStringList ReadBackupLog(const ServerContext& ctx, int plant) {
    const QString path = resolveCaseInsensitive(ctx.config.plantDir(plant), QString::fromLatin1(kBackupLogFileName));
    const RegularFileRead read = readRegularFile(path, 16LL * 1024 * 1024, LinkRule::WithinDirectory);
    if (read.status != FileStatus::Regular) return {};
    QStringList lines = splitTextLines(read.bytes);
    lines.removeAll(QString());
    return lines;
}

// A line with no ": " makes indexOf return -1 and gives an empty string; with ": " at index 11 the
// path starts at index 13.
QString pathFromBackupLogLine(const QString& line) {
    const qsizetype at = line.indexOf(QLatin1String(": "));
    // "dd.mm.yyyy : " puts the separator at position 12 (counted from 1).
    if (at < 10) return QString();
    return line.mid(at + 2);
}

}  // namespace karstell
