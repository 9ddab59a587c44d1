// Locking days of a plant's diary against overwriting, and unlocking them again (the run
// behind TFo_Sperren; karstell-admin calls the same function). A locked day carries 999999
// in value 250; Schreiben refuses such a day while the lock check is on.
//
// The run asks its questions through ctx.ui in this order: "Datensätze vom .. bis
// einschließlich .. sperren ?", the warning "Achtung : Sperre kann nicht einfach rückgängig
// gemacht werden ! ", "Vorgang abbrechen ?" and the password (an input box that does not
// echo). The lock password locks the period; the maintenance code unlocks it (value 250 := 0
// on every day). Anything else changes nothing. It ends with "Sperren der Daten
// abgeschlossen." or "Daten wurden nicht gesperrt.". The log line "***** Datensätze vom ..
// bis einschließlich .. wurden gesperrt." (ENTSPERRT) is written only once the days are on
// disk; when the final sync fails the log says so instead.
//
// Between two days queued events run (LongJob: data-management flag, progress, stop when a
// close waits). Unlocking bypasses the lock check for the run's own writes only: a client,
// online file or import that is let through in between is still refused on a locked day.
#pragma once

#include "base/tdatetime.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace karstell {

class OperatorUi;
class ParameterTable;
class ServerContext;

// The two codes the password box accepts (from the server's secrets). An empty code never
// matches.
struct DataLockSecrets {
    QString lockPassword;     // locks the period
    QString maintenanceCode;  // unlocks the period
};

struct DataLockRequest {
    QString plantDirName;  // "@_ANL<n>"
    TDateTime start = 0;   // first day (whole days; the time part is ignored)
    TDateTime end = 0;     // last day, included
    // Test seam: the sync after the last day reports a failure, as a full or failing disk
    // would.
    bool testFailFinalSync = false;
};

enum class DataLockOutcome {
    Done,            // the period was processed (also when end lies before start)
    NotDone,         // empty diary, a question answered so, wrong or no password
    OpenFailed,      // the diary could not be opened
    DateNotFound,    // start or end date is not in the diary
    Stopped,         // a bad record date or a file error ended the run
    StoppedByClose,  // the server is closing; the days before stay processed
};

struct DataLockResult {
    DataLockOutcome outcome = DataLockOutcome::NotDone;
    bool unlocking = false;  // the maintenance code was given
    int daysWritten = 0;     // days whose mark was written
    int daysRefused = 0;     // days Schreiben refused (already locked while locking)
    QStringList messages;    // message boxes shown, in order (questions not included)
    bool succeeded() const { return outcome == DataLockOutcome::Done; }
};

// Progress of the run: `record` of `lastRecord` (the end date's record number).
using DataLockProgress = std::function<void(int record, int lastRecord)>;

// Loads the plant's definitions into `params` (Init_Names, as every plant operation does),
// opens the plant's DATA32.TGB and runs the lock procedure for the period. Questions,
// the password box and messages go to `ui`; the first form uses ctx.ui (the dialog), the
// second lets a caller without an operator (karstell-admin) answer them itself.
DataLockResult runDataLock(ServerContext& ctx, ParameterTable& params, const DataLockRequest& request,
                           const DataLockSecrets& secrets, const DataLockProgress& progress = {});
DataLockResult runDataLock(ServerContext& ctx, ParameterTable& params, const DataLockRequest& request,
                           const DataLockSecrets& secrets, OperatorUi& ui, const DataLockProgress& progress = {});

}  // namespace karstell
