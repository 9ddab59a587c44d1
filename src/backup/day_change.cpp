/*
 * Runs the server's day change and the weekly full backup, and edits the backup directory
 * settings. OnDateChange acts only when the clock's date differs from the stored server date. It
 * then stores the new date, reloads the plant list, notifies the workstations and, when the
 * automatic backup is on and dayOfWeek gives 1, runs RunWeeklyBackup. RunWeeklyBackup settles the
 * backup root in the ini and hands over to BackupPlantDirectories. That function copies the
 * consecutive plant directories into "<root>/<year>/<run>", which it builds under a ".part" name
 * and renames once finished. lastFullBackup finds the newest finished run. The remaining functions
 * switch the weekly backup and edit the backup and archive directories.
 */
#include "backup/day_change.h"

#include "base/file_util.h"
#include "base/log_text.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "base/server_ini.h"
#include "plants/diary_lifecycle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace karstell {
namespace {

// Appends '/' unless the path already ends in '/' or '\': "/srv/b" becomes "/srv/b/", and
// "/srv/b/" stays unchanged.
QString withSeparator(QString dir) {
    if (!dir.endsWith('/') && !dir.endsWith('\\')) dir += '/';
    return dir;
}

// Creates one directory level (synced into its parent); true when it exists afterwards.
bool ensureLevel(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return true;
    return makeDirectory(path);
}

}  // namespace

void OnDateChange(ServerContext& ctx, PlantTable& plants, ParameterTable& params,
                  const std::function<void(const QString& plantDirName)>& loaded) {
    const TDateTime now = ctx.clock.now();
    // A clock at or before the TDateTime epoch counts as wrongly set; nothing changes, and the
    // next call checks again.
    if (now <= 0) {
        ctx.ui.showNotice(QStringLiteral("Datum ist falsch gestellt !"));
        return;
    }
    // Only the date part is compared, so every later call on the same day returns here. For
    // example, 23:59 and 00:01 of the following day do differ.
    if (dateOnly(now) == dateOnly(ctx.run.serverDate)) return;
    // serverBusy stays set through the reload, the broadcast and the backup, and returns to its
    // previous value on every exit, an exception included.
    FlagGuard busy(ctx.flags.serverBusy);
    // The new date is stored before the long work starts. A call that arrives while the backup
    // lets events run therefore stops at the date check.
    ctx.run.serverDate = dateOnly(now);
    LoadPlantList(ctx, plants, params, loaded);
    // Kind 3 goes to every connection; without connected clients nothing is sent.
    if (ctx.connectedClients() > 0) ctx.sendBroadcast(QStringLiteral("Datum"), 3);
    if (ctx.config.autoBackup && dayOfWeek(now) == 1) {
        // RunWeeklyBackup catches its own exceptions; this catch makes sure the day change is
        // finished even if one gets through.
        try {
            RunWeeklyBackup(ctx);
        } catch (...) {
            ctx.log.LogInfo(QStringLiteral("Fehler bei automatischer Sicherung !"));
        }
    }
}

void RunWeeklyBackup(ServerContext& ctx) {
    try {
        QString root;
        {
            ServerIni ini(ctx.config);
            // Reading the key and writing it back puts the default root into the ini when the key
            // was missing.
            root = ini.read(serverini::kBackupRoot, defaultBackupRoot(ctx.config));
            ini.write(serverini::kBackupRoot, root);
        }
        ctx.config.backupRoot = root;
        ctx.log.LogInfo(QStringLiteral("Automatische Sicherung nach : ") + root);
        // An empty root, or one that cannot be created, stops the backup with a log line.
        // ensureLevel makes only this last level.
        if (root.isEmpty() || !ensureLevel(root)) {
            ctx.log.LogInfo(QStringLiteral("Sicherung : Verzeichnis  ") + root +
                            QStringLiteral("  kann nicht erstellt werden !"));
            return;
        }
        // The mask "*" copies every file of each plant.
        BackupPlantDirectories(ctx, QStringLiteral("*"));
    } catch (...) {
        ctx.log.LogInfo(QStringLiteral("Fehler bei automatischer Sicherung !"));
    }
}

void BackupPlantDirectories(ServerContext& ctx, const QString& mask) {
    const TDateTime now = ctx.clock.now();
    int year = 0, month = 0, day = 0;
    decodeDate(now, year, month, day);
    // A clock reset to an early year is refused; any later year is a real date.
    if (year < 1999 || year > 2099) {
        ctx.log.LogInfo(QStringLiteral("Fehlerhaftes Systemdatum !"));
        return;
    }
    const QString root =
        withSeparator(ctx.config.backupRoot.isEmpty() ? defaultBackupRoot(ctx.config) : ctx.config.backupRoot);
    const QString yearDir = QString::number(year);
    // Month 03, day 15 at 14:05:09, for example, gives "0315_14_05_09", the shape that
    // lastFullBackup looks for.
    const QString runDir =
        formatDateTime(QStringLiteral("mmdd"), now) + '_' + formatDateTime(QStringLiteral("hh_nn_ss"), now);
    // The run is written under "<run>.part" and renamed when complete: an interrupted run
    // never looks like a backup.
    const QString partDir = runDir + QStringLiteral(".part");
    bool anyCopied = false;
    // "*" takes all files; any other mask is read as an extension, so "TGB" gives "*.TGB".
    const QStringList patterns = {mask == QLatin1String("*") ? QStringLiteral("*") : QStringLiteral("*.") + mask};
    // Plants are searched from 1 up to at most 99, and the first missing directory ends the
    // search, so plants behind a gap in the numbers are not backed up.
    for (int n = 1; n <= 99; ++n) {
        // Lets client requests run between the plants.
        ctx.processPendingEvents();
        // Found without regard to case ("@_anl1" of a migrated installation); the backup
        // keeps the name the directory has on disk.
        const QString source =
            resolveCaseInsensitive(ctx.config.startDir, QStringLiteral("@_ANL") + QString::number(n));
        if (!QFileInfo(source).isDir()) break;
        const QString dirName = QFileInfo(source).fileName();
        ctx.log.LogInfo(dirName);
        const QStringList files =
            QDir(source).entryList(patterns, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        // A plant without a matching file creates no directory in the backup.
        if (files.isEmpty()) continue;
        // The year, run and plant directories are made one level at a time. A failure ends the
        // whole run, and the unfinished ".part" directory is left behind.
        for (const QString& level :
             {root + yearDir, root + yearDir + '/' + partDir, root + yearDir + '/' + partDir + '/' + dirName}) {
            if (!ensureLevel(level)) {
                ctx.log.LogInfo(QStringLiteral("Verzeichnis  ") + level +
                                QStringLiteral("  kann nicht erstellt werden !"));
                return;
            }
        }
        const QString relative = yearDir + '/' + partDir + '/' + dirName + '/';
        // A file that fails to copy is logged by CopyFileKeepDate, and the copy goes on with the
        // next file.
        for (const QString& file : files) CopyFileKeepDate(ctx, source + '/', file, root, relative);
        anyCopied = true;
    }
    // When nothing was copied, no ".part" directory was created, so there is nothing to rename.
    if (anyCopied) {
        const QString yearPath = root + yearDir;
        // The year directory is synced so that the rename to the final run name reaches the disk
        // before the end of the backup is logged.
        if (!QDir(yearPath).rename(partDir, runDir) || !syncDirectory(yearPath)) {
            ctx.log.LogInfo(QStringLiteral("Sicherung : ") + yearPath + '/' + partDir +
                            QStringLiteral(" kann nicht umbenannt werden !"));
            return;
        }
    }
    ctx.log.LogInfo(QStringLiteral("Sicherung beendet."));
}

BackupRun lastFullBackup(const ServerContext& ctx) {
    const QString root =
        withSeparator(ctx.config.backupRoot.isEmpty() ? defaultBackupRoot(ctx.config) : ctx.config.backupRoot);
    // Only four-digit year names and run names of exactly the "mmdd_hh_nn_ss" shape count, so
    // ".part" directories of unfinished runs are passed over.
    static const QRegularExpression yearName(QStringLiteral("^\\d{4}$"));
    static const QRegularExpression runName(QStringLiteral("^(\\d\\d)(\\d\\d)_(\\d\\d)_(\\d\\d)_(\\d\\d)$"));
    // Both lists are sorted by name and walked backwards. The zero-padded month, day and time make
    // the highest name within the highest year the latest run.
    QStringList years = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto year = years.crbegin(); year != years.crend(); ++year) {
        if (!yearName.match(*year).hasMatch()) continue;
        const QStringList runs = QDir(root + *year).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
            const QRegularExpressionMatch m = runName.match(*run);
            if (!m.hasMatch()) continue;
            // Rebuilds the time from the name: "0315_14_05_09" in a year directory gives
            // "15.03.<year> 14:05:09".
            return {root + *year + '/' + *run, m.captured(2) + '.' + m.captured(1) + '.' + *year + ' ' + m.captured(3) +
                                                   ':' + m.captured(4) + ':' + m.captured(5)};
        }
    }
    // Without a finished run, the result has an empty path and an empty text.
    return {};
}

bool CopyFileKeepDate(ServerContext& ctx, const QString& sourceDir, const QString& name, const QString& backupRoot,
                      const QString& relativeDir) {
    const QString source = sourceDir + name;
    const QString target = withSeparator(backupRoot) + relativeDir + name;
    // A pipe would hold the backup (and the server) forever; links and devices are no data
    // of the plant.
    const FileStatus status = inspectFile(source, LinkRule::WithinDirectory);
    if (status != FileStatus::Regular) {
        ctx.log.LogInfo(logSafe(source) + QStringLiteral(" wird nicht gesichert : ") + fileStatusText(status) +
                        QStringLiteral(" !"));
        return false;
    }
    // The date of the file is set only after a successful copy.
    if (copyFile(source, target) != CopyResult::Copied) {
        ctx.log.LogInfo(QStringLiteral("Fehler beim Kopieren von ") + source + QStringLiteral(" !"));
        return false;
    }
    // The copy receives the modification time of the source. When no valid time exists, or it
    // cannot be set, the result is false, but the copied file stays in place.
    const QDateTime modified = QFileInfo(source).lastModified();
    QFile done(target);
    if (!modified.isValid() || !done.open(QIODevice::ReadWrite) ||
        !done.setFileTime(modified, QFileDevice::FileModificationTime)) {
        ctx.log.LogInfo(QStringLiteral("Fehler beim Setzen des Datums von ") + source + QStringLiteral(" !"));
        return false;
    }
    return true;
}

QString weeklyBackupCaption(bool on) {
    return on ? QStringLiteral("ist eingeschaltet") : QStringLiteral("ist aus, jetzt einschalten");
}

// Returns false when the setting stays as it was, and true when it was switched.
bool ToggleWeeklyBackup(ServerContext& ctx) {
    if (ctx.config.autoBackup) {
        // Any answer but No keeps it on.
        if (ctx.ui.askYesNo(QStringLiteral("Achtung ! Automatische Sicherung eingeschaltet lassen ?"), true))
            return false;
        ctx.config.autoBackup = false;
        ctx.log.LogLine(QStringLiteral("**** Automatische Sicherung ausgeschaltet !"));
        return true;
    }
    // Switching the backup on asks no question.
    ctx.config.autoBackup = true;
    ctx.log.LogLine(QStringLiteral("**** Automatische Sicherung eingeschaltet."));
    return true;
}

namespace {

bool editDirectoryKey(ServerContext& ctx, const serverini::Key& key, const QString& fallback, QString* target) {
    // The file is read before and written after the question: a day change that runs
    // while the box is open may rewrite it in between.
    const QString current = ServerIni(ctx.config).read(key, fallback);
    const auto answer = ctx.ui.askText(QStringLiteral("Sicherungsverzeichnis"),
                                       QStringLiteral("Anderes Verzeichnis zur Sicherung ?"), current);
    // An empty entry would point the backup at the working directory: it changes nothing.
    if (!answer || answer->trimmed().isEmpty()) return false;
    // The answer is trimmed and given a final separator before it is stored.
    const QString value = withSeparator(answer->trimmed());
    ServerIni ini(ctx.config);
    ini.write(key, value);
    // The configuration in memory is changed only after the ini file has been written.
    if (!ini.flush()) {
        ctx.ui.showMessage(QStringLiteral("Fehler beim Schreiben von ") + ctx.config.configPath);
        return false;
    }
    // A null target changes only the ini file and leaves the configuration in memory as it is.
    if (target) *target = value;
    return true;
}

}  // namespace

bool EditBackupDirectory(ServerContext& ctx) {
    return editDirectoryKey(ctx, serverini::kBackupRoot, defaultBackupRoot(ctx.config), &ctx.config.backupRoot);
}

bool EditArchiveDirectory(ServerContext& ctx) {
    // Used from the next plant-list load on.
    return editDirectoryKey(ctx, serverini::kArchiveDirectory, ctx.config.startDir, nullptr);
}

}  // namespace karstell
