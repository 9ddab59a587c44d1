#include "backup/backup_files.h"
#include "backup/manual_backup.h"
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/long_job.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "diary/data32_format.h"
#include "diary/diary_file.h"

#include <QFileInfo>

#include <optional>

namespace karstell {
namespace {

// The plant identification of a backup: ID.TXT beside the file (complete backup) or in
// "@_ANL<n>" beside it (period backup with master data). Empty when there is none.
QString backupIdentification(const QString& backupFile, int plant) {
    const QString dir = QFileInfo(backupFile).absolutePath();
    for (const QString& candidate :
         {joinPath(dir, QStringLiteral("ID.TXT")),
          joinPath(resolveCaseInsensitive(dir, ServerConfig::plantDirName(plant)), QStringLiteral("ID.TXT"))}) {
        const QString path = resolveCaseInsensitive(QFileInfo(candidate).path(), QFileInfo(candidate).fileName());
        const RegularFileRead read = readRegularFile(path, 4096, LinkRule::WithinDirectory);
        if (read.status != FileStatus::Regular) continue;
        const QStringList lines = splitTextLines(read.bytes);
        if (!lines.isEmpty()) return lines.first();
    }
    return QString();
}

}  // namespace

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
    content.first = range.first;
    content.last = range.last;
    return content;
}

namespace {

// The checks and the question before a restore, then the backup file opened; an outcome
// ends the restore (Failed when a message has told why).
std::optional<BackupOutcome> openRestoreSource(ServerContext& ctx, const RestoreRequest& request, DiaryFile& backup) {
    if (dateOnly(request.start) > dateOnly(request.end)) {
        ctx.ui.showMessage(QStringLiteral("Falscher Zeitraum gewählt !"));
        return BackupOutcome::Declined;
    }
    const QString id = backupIdentification(request.backupFile, request.plant);
    if (!id.isEmpty() && id != request.plantName)
        ctx.ui.showMessage(QStringLiteral("Achtung : Sicherung enthält Daten von : ") + id + QStringLiteral(" !"));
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

BackupResult RestorePlant(ServerContext& ctx, const RestoreRequest& request, const BackupCallbacks& callbacks) {
    BackupResult result;
    result.file = request.backupFile;
    const QString plantDir = ServerConfig::plantDirName(request.plant);
    DiaryFile diary(ctx);
    if (!diary.openPlant(plantDir, true)) return result;  // the access layer showed the failure
    const TDateTime start = dateOnly(request.start);
    const TDateTime end = dateOnly(request.end);
    DiaryFile backup(ctx);
    if (const auto stopped = openRestoreSource(ctx, request, backup)) {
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
        if (!diary.writeRaw(to, bytes))
            return stopWith(BackupOutcome::Failed, QStringLiteral("Fehler beim Schreiben der DATA.TGB !"));
        ++result.records;
    }
    if (callbacks.progress) callbacks.progress(end, total, total);
    if (!diary.sync()) return stopWith(BackupOutcome::Failed, QStringLiteral("Fehler beim Schreiben der DATA.TGB !"));
    return stopWith(BackupOutcome::Done, QStringLiteral("Wiederherstellung erfolgreich abgeschlossen."));
}

}  // namespace karstell
