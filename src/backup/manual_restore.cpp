#include "backup/backup_files.h"
#include "backup/manual_backup.h"
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/long_job.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "diary/data32_format.h"
#include "diary/diary_file.h"
#include "plants/plant_directory.h"
#include "plants/plant_table.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace karstell {
namespace {

// The first line of an ID.TXT in `dir`, or an empty string.
QString readIdentification(const QString& dir) {
    const QString path = resolveCaseInsensitive(dir, QStringLiteral("ID.TXT"));
    const RegularFileRead read = readRegularFile(path, 4096, LinkRule::WithinDirectory);
    if (read.status != FileStatus::Regular) return QString();
    const QStringList lines = splitTextLines(read.bytes);
    return lines.isEmpty() ? QString() : lines.first();
}

// The plant directories ("@_ANL<n>") directly below `dir`.
QStringList plantDirectoriesIn(const QString& dir) {
    QStringList found;
    for (const QString& name : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (plantNumberFromDirName(name.toUpper()) > 0) found << name;
    }
    return found;
}

const QString kPeriodPrefix = QStringLiteral("PDATA32_");
const QString kBackupSuffix = QStringLiteral(".TGB");

}  // namespace

BackupOrigin backupOrigin(const QString& backupFile) {
    BackupOrigin origin;
    const QFileInfo info(backupFile);
    const QString dir = info.absolutePath();
    const QString fileName = info.fileName();
    const bool period = fileName.startsWith(kPeriodPrefix, Qt::CaseInsensitive) &&
                        fileName.endsWith(kBackupSuffix, Qt::CaseInsensitive) &&
                        fileName.size() > kPeriodPrefix.size() + kBackupSuffix.size();
    if (!period) {
        // A complete backup: PDATA32.TGB lies beside the master data of its plant.
        origin.name = readIdentification(dir);
        origin.fromIdFile = !origin.name.isEmpty();
        return origin;
    }
    // A period backup names its plant; with master data the plant's ID.TXT lies in one of
    // the plant directories beside it (several plants may be saved into one directory):
    // the one whose name gives this very file name.
    origin.fileNamePart =
        fileName.mid(kPeriodPrefix.size(), fileName.size() - kPeriodPrefix.size() - kBackupSuffix.size());
    for (const QString& plantDir : plantDirectoriesIn(dir)) {
        const QString id = readIdentification(joinPath(dir, plantDir));
        if (!id.isEmpty() && periodBackupFileName(id).compare(fileName, Qt::CaseInsensitive) == 0) {
            origin.name = id;
            origin.fromIdFile = true;
            return origin;
        }
    }
    origin.name = origin.fileNamePart;
    return origin;
}

bool BackupOrigin::belongsTo(const QString& plantName) const {
    // The dialog names a plant by the 20 characters of the plant table, the administration
    // by its whole name: either form of the same name matches.
    const auto same = [](const QString& a, const QString& b, Qt::CaseSensitivity cs) {
        return a.compare(b, cs) == 0 ||
               a.left(PlantTable::kNameLength).compare(b.left(PlantTable::kNameLength), cs) == 0;
    };
    if (name.isEmpty()) return true;  // nothing names a plant: nothing to warn about
    if (fromIdFile) return same(name, plantName, Qt::CaseSensitive);
    // File names may have come through a file system that ignores case.
    return same(fileNamePart, fileNameSafe(plantName), Qt::CaseInsensitive);
}

BackupFileContent InspectBackupFile(ServerContext& ctx, const QString& backupFile) {
    BackupFileContent content;
    const BackupFileRange range = readBackupFileRange(backupFile);
    switch (range.state) {
        case BackupFileRange::State::Missing:
            ctx.ui.showMessage(QStringLiteral("Kann Sicherungsdatei nicht öffnen! Sicherungsdatei wählen."));
            return content;
        case BackupFileRange::State::Empty:
        case BackupFileRange::State::Unreadable:
            ctx.ui.showMessage(QStringLiteral("Fehler beim Lesen der Sicherungsdatei !"));
            return content;
        case BackupFileRange::State::Ok:
            break;
    }
    content.ok = true;
    content.empty = false;
    content.records = range.records;
    content.origin = backupOrigin(backupFile);
    content.first = range.first;
    content.last = range.last;
    return content;
}

namespace {

// The checks and the question before a restore, then the backup file opened; an outcome
// ends the restore (Failed when a message has told why).
std::optional<BackupOutcome> openRestoreSource(ServerContext& ctx, const RestoreRequest& request, DiaryFile& backup,
                                               bool& otherPlant) {
    if (dateOnly(request.start) > dateOnly(request.end)) {
        ctx.ui.showMessage(QStringLiteral("Falscher Zeitraum gewählt !"));
        return BackupOutcome::Declined;
    }
    const BackupOrigin origin = backupOrigin(request.backupFile);
    if (!origin.belongsTo(request.plantName)) {
        ctx.ui.showMessage(QStringLiteral("Achtung : Sicherung enthält Daten von : ") + origin.name +
                           QStringLiteral(" !"));
        if (request.refuseOtherPlant) {
            otherPlant = true;
            return BackupOutcome::Declined;
        }
    }
    if (!request.confirmed &&
        !ctx.ui.askYesNo(QStringLiteral("Daten jetzt vom Sicherungslaufwerk zurücksichern ?"), false)) {
        return BackupOutcome::Declined;
    }
    if (!reportDriveState(ctx, testBackupDrive(QFileInfo(request.backupFile).absolutePath(), false)))
        return BackupOutcome::Failed;
    if (!pathEntryExists(request.backupFile)) {
        ctx.ui.showMessage(QStringLiteral("Keine Sicherungsdatei auf dem Sicherungslaufwerk gefunden !"));
        return BackupOutcome::Failed;
    }
    // Only a regular file: a pipe would hold the server forever.
    if (!QFileInfo(request.backupFile).isFile() || !backup.openLogged(request.backupFile, 0, false)) {
        ctx.ui.showMessage(QStringLiteral("Kann Sicherungsdatei nicht öffnen !"));
        return BackupOutcome::Failed;
    }
    return std::nullopt;
}

// The days about to be overwritten, kept so that a restore from the wrong file can be
// undone; false (with the message) when they cannot be kept.
bool keepUndoCopy(ServerContext& ctx, const RestoreRequest& request, DiaryFile& diary, int firstRecord,
                  qint64 records) {
    QByteArray previous;
    const QString undoPath =
        joinPath(QFileInfo(diary.fileName()).absolutePath(), QString::fromLatin1(kRestoreUndoFileName));
    // Undoing a restore reads that very file: it is not replaced while it is the source.
    const bool undoing = QFileInfo(request.backupFile).canonicalFilePath() == QFileInfo(undoPath).canonicalFilePath();
    if (undoing ||
        (diary.readRaw(firstRecord, static_cast<int>(records), previous) && writeFileAtomic(undoPath, previous)))
        return true;
    ctx.ui.showMessage(QStringLiteral("Kann ") + undoPath +
                       QStringLiteral(" nicht speichern ! Die Daten wurden nicht zurückgesichert."));
    return false;
}

}  // namespace

namespace {

// A restored record passes the value bound of every writer: a value no reader can use
// becomes "no value". The date and lock checks of Schreiben do not apply to a restore.
void boundRestoredValues(ServerContext& ctx, const QString& diaryName, QByteArray& bytes) {
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    DiaryRecord record = DiaryRecord::fromBytes(data);
    bool changed = false;
    for (int i = 1; i <= data32::kLockIndex; ++i) {
        if (data32::isStorableValue(record[i])) continue;
        int d = 0, m = 0, y = 0;
        record.storedDate(d, m, y);
        ctx.log.LogLine(diaryName + QStringLiteral(" : unzulässiger Wert bei Index ") + QString::number(i) +
                        QStringLiteral(" vom %1.%2.%3 wird als fehlender Wert zurückgesichert !").arg(d).arg(m).arg(y));
        record[i] = data32::kNoValue;
        changed = true;
    }
    if (changed) record.toBytes(data);
}

// The plant list follows the diary: a restore may have appended days.
void updatePlantEntry(PlantTable& plants, int plant, DiaryFile& diary) {
    if (plant < 1 || plant > PlantTable::kMaxPlants) return;
    const std::int32_t count = diary.recordCount();
    DiaryRecord first, last;
    TDateTime firstDate = 0, lastDate = 0;
    if (count < 1 || !diary.readRecord(0, first) || !diary.readRecord(count - 1, last) || !first.date(firstDate) ||
        !last.date(lastDate))
        return;
    PlantEntry& entry = plants.entries[static_cast<std::size_t>(plant)];
    entry.recordCount = count;
    entry.firstDate = firstDate;
    entry.lastDate = lastDate;
}

}  // namespace

BackupResult RestorePlant(ServerContext& ctx, PlantTable& plants, const RestoreRequest& request,
                          const BackupCallbacks& callbacks) {
    BackupResult result;
    result.file = request.backupFile;
    const QString plantDir = ServerConfig::plantDirName(request.plant);
    DiaryFile diary(ctx);
    if (!diary.openPlant(plantDir, true)) return result;  // the access layer showed the failure
    const TDateTime start = dateOnly(request.start);
    const TDateTime end = dateOnly(request.end);
    DiaryFile backup(ctx);
    if (const auto stopped = openRestoreSource(ctx, request, backup, result.otherPlant)) {
        result.outcome = *stopped;
        return result;
    }
    const qint64 total = static_cast<qint64>(end - start) + 1;
    int y = 0, m = 0, d = 0;
    decodeDate(start, y, m, d);
    std::uint16_t diaryNo = 0, backupNo = 0;
    if (!diary.SucheDaten(y, m, d, diaryNo)) return result;  // SucheDaten logged why
    if (!backup.SucheDaten(y, m, d, backupNo)) {
        ctx.ui.showMessage(QStringLiteral("Datum auf dem Sicherungslaufwerk nicht gefunden !"));
        return result;
    }

    if (!keepUndoCopy(ctx, request, diary, diaryNo, std::min<qint64>(total, diary.recordCount() - diaryNo)))
        return result;

    LongJob job(ctx, {.dataManagement = true, .serverBusy = false, .label = plantDir});
    const auto stopWith = [&](BackupOutcome outcome, const QString& text) {
        // The days go into the diary in place, so a kept read handle would see them anyway;
        // it is dropped all the same, with what it noted about the old contents.
        ctx.readHandles.drop(request.plant);
        // The records written so far are whole; they are on disk before anything is said.
        if (result.records > 0 && !diary.sync())
            ctx.log.LogLine(QStringLiteral("Fehler beim Schreiben der DATA.TGB !"));
        if (result.records > 0) updatePlantEntry(plants, request.plant, diary);
        if (!text.isEmpty()) ctx.ui.showMessage(text);
        result.outcome = outcome;
        return result;
    };
    int from = backupNo;
    int to = diaryNo;
    for (TDateTime expected = start; expected <= end; expected += 1, ++from, ++to) {
        if (!job.step(static_cast<qint64>(expected - start), total)) return stopWith(BackupOutcome::Stopped, {});
        QByteArray bytes;
        if (!backup.readRaw(from, 1, bytes) || bytes.size() != static_cast<qsizetype>(data32::kRecordSize))
            return stopWith(BackupOutcome::Failed, QStringLiteral("Fehler beim Lesen des Sicherungs-Laufwerks !"));
        TDateTime date = 0;
        const bool dated = DiaryRecord::fromBytes(reinterpret_cast<const unsigned char*>(bytes.constData())).date(date);
        if (callbacks.progress) callbacks.progress(dated ? date : 0, static_cast<qint64>(expected - start), total);
        if (!dated || date != expected)
            return stopWith(BackupOutcome::Failed, QStringLiteral("Falsches Datum auf der Sicherungsdiskette !"));
        // The record goes in whole, lock mark included.
        boundRestoredValues(ctx, diary.fileName(), bytes);
        if (!diary.writeRaw(to, bytes))
            return stopWith(BackupOutcome::Failed, QStringLiteral("Fehler beim Schreiben der DATA.TGB !"));
        ++result.records;
    }
    if (callbacks.progress) callbacks.progress(end, total, total);
    if (!diary.sync()) return stopWith(BackupOutcome::Failed, QStringLiteral("Fehler beim Schreiben der DATA.TGB !"));
    return stopWith(BackupOutcome::Done, QStringLiteral("Wiederherstellung erfolgreich abgeschlossen."));
}

}  // namespace karstell
