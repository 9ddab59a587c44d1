// Manual backup and restore of the plants' diaries, as the backup dialog (TFo_Sich) and the
// command-line administration run them. Everything here is free of widgets: questions and
// messages go through ctx.ui, progress through the callbacks, and the inputs are plain
// values.
//
// Files:
//   period backup  <dir>/PDATA32_<plant name>.TGB: 2024-byte day records, dates contiguous,
//                  no header (the plant name made file-name safe)
//   master data    <dir>/@_ANL<n>/: XNAM32.TGB, XGRUP.TGB, KARSTELLSERVER.INI, LIMITS.INI,
//                  JPARM32.TGB and ID.TXT (one line: the plant name)
//   complete       <dir>/yyyy_mm_dd/@_ANL<n>/: the master data, PDATA32.TGB (a copy of the
//                  whole diary) and optionally the report files (B_*, LB*, OTX*, STAX*)
//   backup log     @_ANL<n>/SICHERUNGSLOG.TGB: "dd.mm.yyyy : <target dir>/" per backup
//   restore undo   @_ANL<n>/DATA32.TGB.vor-Ruecksicherung: the diary's days a restore
//                  overwrote, in the period-backup format (replaced by every restore)
//
// Every run holds the data-management flag while it works (the online acquisition waits),
// lets queued events through between two days and stops after the current day when the
// server is asked to close. Nothing is reported as saved that is not on disk.
#pragma once

#include "base/tdatetime.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace karstell {

class ServerContext;
struct PlantTable;

inline constexpr char kBackupLogFileName[] = "SICHERUNGSLOG.TGB";
inline constexpr char kRestoreUndoFileName[] = "DATA32.TGB.vor-Ruecksicherung";

// What a run shows while it works; every member may be left empty (headless).
struct BackupCallbacks {
    // The day just read, with the days done and the days of the whole run.
    std::function<void(TDateTime day, qint64 done, qint64 total)> progress;
    // The period a backup file holds ("Laufwerk enthält Daten vom ... bis ...").
    std::function<void(TDateTime first, TDateTime last)> showContent;
    // A line just appended to the backup log of the plant shown (period backup: the plant
    // backed up; complete backup: every plant saved).
    std::function<void(int plant, const QString& line)> logLineAdded;
};

enum class BackupOutcome {
    Done,      // completed and on disk; the success message was shown
    Declined,  // the operator said No / Cancel to a question, or the input was refused
    Failed,    // an error; its message was shown (or logged by the diary access layer)
    Stopped,   // the server is closing: stopped after the current day
};

struct BackupResult {
    BackupOutcome outcome = BackupOutcome::Failed;
    qint64 records = 0;  // day records written (backup file or diary)
    QString file;        // the backup file written or read
    // Complete backup: the plants that were not saved completely ("@_ANL<n>").
    QStringList failedPlants;
    // Restore: the backup names another plant than the one restored into.
    bool otherPlant = false;
    bool ok() const { return outcome == BackupOutcome::Done; }
};

// What a period backup does with an existing backup file. Ask: the dialog's questions
// (overwrite? append?) and the confirmation of the start day; the other two are the
// answer given beforehand (the administration command) and ask nothing.
enum class ExistingBackup { Ask, Overwrite, Append };

// Input of "Sichern" for one plant.
struct PeriodBackupRequest {
    int plant = 1;        // 1..99
    QString plantName;    // the identification written to ID.TXT and into the file name
    TDateTime start = 0;  // the calendars' "von" ...
    TDateTime end = 0;    // ... and "bis einschliesslich"
    QString targetDir;    // the chosen directory (a missing final separator is added)
    bool withMasterData = false;
    ExistingBackup existing = ExistingBackup::Ask;
};

// "Sichern" without " Alle Anlagen ...": the master data when asked for, then the period
// into targetDir/PDATA32_<name>.TGB (overwrite or append, as the operator answers). When
// the master data could not be saved the days are still copied, but the run counts as
// failed: no backup log line, no "Sicherung" date, no success message.
// An overwrite is written beside the old file and replaces it only when complete and
// synced; an append that fails cuts the file back to its old length.
BackupResult BackupPlant(ServerContext& ctx, const PeriodBackupRequest& request, const BackupCallbacks& callbacks = {});

// The master data of plant `plant` into `targetDir` (created, one level, when missing).
// `announce` shows "Stammdaten gesichert." at the end. Returns false after showing the
// failure.
bool BackupMasterData(ServerContext& ctx, int plant, const QString& plantName, const QString& targetDir, bool announce);

// " Alle Anlagen mit Stammdaten sichern": every plant 1..plants.count into
// rootDir/yyyy_mm_dd/@_ANL<n>/. A plant that fails is named at the end; the others are
// saved all the same.
BackupResult BackupAllPlants(ServerContext& ctx, const PlantTable& plants, const QString& rootDir, bool withReports,
                             const BackupCallbacks& callbacks = {});

// The plant a backup file came from. A period backup "PDATA32_<name>.TGB" names it in its
// file name; with master data, the ID.TXT of that plant's backup lies in one of the
// "@_ANL<n>" directories beside the file (the one whose name gives this file name), and its
// line names the plant exactly. A complete backup's PDATA32.TGB has its ID.TXT beside it.
struct BackupOrigin {
    QString name;             // the plant's name as the backup gives it; empty: nothing names one
    bool fromIdFile = false;  // `name` is the line of an ID.TXT, not the file-name form
    QString fileNamePart;     // period backup: <name> of PDATA32_<name>.TGB
    // Whether the backup may be of the plant called `plantName` (true when nothing names a
    // plant).
    bool belongsTo(const QString& plantName) const;
};
BackupOrigin backupOrigin(const QString& backupFile);

// "Sicherungsinhalt ? ": the dates of the first and last record of a backup file, and the
// plant it came from.
struct BackupFileContent {
    bool ok = false;  // false: the failure was shown
    bool empty = true;
    TDateTime first = 0;
    TDateTime last = 0;
    qint64 records = 0;
    BackupOrigin origin;
};
BackupFileContent InspectBackupFile(ServerContext& ctx, const QString& backupFile);

// Input of " Von Laufwerk laden".
struct RestoreRequest {
    int plant = 1;
    QString plantName;  // compared with the backup's ID.TXT
    TDateTime start = 0;
    TDateTime end = 0;
    QString backupFile;      // a PDATA32_<name>.TGB or a complete backup's PDATA32.TGB
    bool confirmed = false;  // true: "Daten jetzt ... zurücksichern ?" is not asked
    // A backup of another plant: the warning "Achtung : Sicherung enthält Daten von : ..."
    // and on (the dialog), or the warning and no restore (true).
    bool refuseOtherPlant = false;
};

// Reads the period back into the plant's diary: each record written whole (lock mark
// included, without the checks of Schreiben, but a value no writer may store becomes "no
// value" with a log line), days beyond the diary's end appended; the plant's entry in
// `plants` then shows the diary's new extent. The diary's days about to be overwritten are
// saved first as kRestoreUndoFileName.
BackupResult RestorePlant(ServerContext& ctx, PlantTable& plants, const RestoreRequest& request,
                          const BackupCallbacks& callbacks = {});

// The lines of the plant's backup log (empty when there is none).
QStringList ReadBackupLog(const ServerContext& ctx, int plant);
// The directory named by a backup log line ("dd.mm.yyyy : <dir>"): the text after ": "
// when it starts after position 10, else an empty string.
QString pathFromBackupLogLine(const QString& line);

// "PDATA32_" + the plant name made file-name safe + ".TGB".
QString periodBackupFileName(const QString& plantName);

}  // namespace karstell
