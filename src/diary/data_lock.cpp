/*
 * Implements runDataLock. A short-lived LockRun opens the plant's diary, asks the operator through
 * OperatorUi to confirm and give a password, and then rewrites value 250 of each day in the
 * period, one record at a time, with a LongJob letting queued events run between days. The result
 * is filled in as the run goes, so an early return keeps the outcome set by the step that ended
 * it. The file is synced before the log line that names the processed period.
 */
#include "diary/data_lock.h"

#include "base/file_util.h"
#include "base/long_job.h"
#include "base/server_context.h"
#include "diary/diary_file.h"
#include "diary/init_names.h"

#include <optional>

#include <unistd.h>

namespace karstell {
namespace {

constexpr double kLockMark = data32::kLockValue;
constexpr double kUnlockMark = 0.0;

// An empty secret can never be matched, not even by an empty password.
bool codeMatches(const QString& typed, const QString& code) { return !code.isEmpty() && typed == code; }

class LockRun {
public:
    LockRun(ServerContext& ctx, OperatorUi& ui, const DataLockRequest& request, const DataLockSecrets& secrets,
            const DataLockProgress& progress, DataLockResult& result)
        : ctx_(ctx), ui_(ui), request_(request), secrets_(secrets), progress_(progress), result_(result), file_(ctx) {}

    void run(ParameterTable& params) {
        // The definitions are loaded before the open, so they are in params even when the open
        // then fails.
        Init_Names(ctx_, params, request_.plantDirName);
        // Only "@_ANL<n>" names a plant directory; anything else never becomes a path.
        const bool plant = plantNumberFromDirName(request_.plantDirName) > 0;
        const QString path = plant ? DiaryFile::pathForPlant(ctx_, request_.plantDirName) : request_.plantDirName;
        if (!plant || !file_.open(path, false)) {
            show(QStringLiteral("Fehler beim Öffnen von : ") + path);
            result_.outcome = DataLockOutcome::OpenFailed;
            return;
        }
        // On success lockProcedure also sets doneUntil_. Its false returns leave whatever outcome
        // the failing step set.
        bool processed = lockProcedure();
        // Every day written is on disk before the run reports its end, and before the log
        // says the days carry their new mark.
        const bool synced = result_.daysWritten == 0 || (!request_.testFailFinalSync && file_.sync());
        // A failed sync turns Done into Stopped. A run that had already stopped keeps its outcome:
        // StoppedByClose still skips the box, and its log line then says the days are not safely
        // marked.
        if (!synced) {
            ctx_.log.LogLine(QStringLiteral("Fehler beim Schreiben von : ") + path);
            if (processed) result_.outcome = DataLockOutcome::Stopped;
            processed = false;
        }
        file_.close();
        // doneUntil_ is set only by a finished period or by a stop on closing, so other ends write
        // no period line.
        if (doneUntil_) logDone(*doneUntil_, synced);
        if (result_.outcome == DataLockOutcome::StoppedByClose) {
            ctx_.log.LogLine(QStringLiteral("***** Vorgang abgebrochen : Server wird beendet."));
            return;  // no box while closing
        }
        show(processed ? QStringLiteral("Sperren der Daten abgeschlossen.")
                       : QStringLiteral("Daten wurden nicht gesperrt."));
    }

private:
    void show(const QString& text) {
        result_.messages.push_back(text);
        ui_.showMessage(text);
    }

    bool lockProcedure() {
        // Starts as NotDone so that each early false without its own outcome (empty diary, a
        // refused question, a wrong or missing password) reports NotDone.
        result_.outcome = DataLockOutcome::NotDone;
        if (file_.recordCount() <= 0) return false;
        const QString from = formatDate(dateOnly(request_.start));
        const QString to = formatDate(dateOnly(request_.end));
        if (!ui_.askYesNo(QStringLiteral("Datensätze vom ") + from + QStringLiteral(" bis einschließlich ") + to +
                              QStringLiteral(" sperren ?"),
                          false))
            return false;

        int y = 0, m = 0, d = 0;
        std::uint16_t endRecord = 0, startRecord = 0;
        decodeDate(request_.end, y, m, d);
        // The end date is looked up first, so when both dates are missing the message names the
        // end date.
        if (!file_.SucheDaten(y, m, d, endRecord)) {
            show(QStringLiteral("Ende-Datum nicht in der Datenbank gefunden !"));
            result_.outcome = DataLockOutcome::DateNotFound;
            return false;
        }
        decodeDate(request_.start, y, m, d);
        if (!file_.SucheDaten(y, m, d, startRecord)) {
            show(QStringLiteral("Start-Datum nicht in der Datenbank gefunden !"));
            result_.outcome = DataLockOutcome::DateNotFound;
            return false;
        }
        if (progress_) progress_(0, endRecord);
        show(QStringLiteral("Achtung : Sperre kann nicht einfach rückgängig gemacht werden ! "));
        if (ui_.askYesNo(QStringLiteral("Vorgang abbrechen ?"), true)) return false;

        const std::optional<QString> password =
            ui_.askPassword(QStringLiteral("Sperren von Daten"), QStringLiteral("Kennwort"));
        if (!password) return false;
        double newMark = kLockMark;
        // The maintenance code is checked before the lock password, so if the two are equal the
        // run unlocks.
        if (codeMatches(*password, secrets_.maintenanceCode)) {
            newMark = kUnlockMark;
            result_.unlocking = true;
        } else if (!codeMatches(*password, secrets_.lockPassword)) {
            return false;
        }
        // Only this file's writes pass locked days; everybody else still meets the check.
        file_.bypassLockCheck = result_.unlocking;

        // An end before the start skips the walk and still reports Done, with the end date in the
        // log line.
        if (endRecord >= startRecord && !walk(startRecord, endRecord, newMark)) return false;

        doneUntil_ = to;
        result_.outcome = DataLockOutcome::Done;
        return true;
    }

    // The days from the start to `until` have their new mark (or, when they could not be
    // synced, perhaps not).
    void logDone(const QString& until, bool synced) {
        const QString period = QStringLiteral("***** Datensätze vom ") + formatDate(dateOnly(request_.start)) +
                               QStringLiteral(" bis einschließlich ") + until;
        if (synced) {
            ctx_.log.LogLine(period + (result_.unlocking ? QStringLiteral(" wurden ENTSPERRT.")
                                                         : QStringLiteral(" wurden gesperrt.")));
        } else {
            ctx_.log.LogLine(period +
                             (result_.unlocking ? QStringLiteral(" wurden nicht sicher ENTSPERRT")
                                                : QStringLiteral(" wurden nicht sicher gesperrt")) +
                             QStringLiteral(" : Fehler beim Schreiben ! Bitte Sperre prüfen und wiederholen."));
        }
    }

    // The days from `first` to `last`; false when the run stopped on the way.
    bool walk(int first, int last, double newMark) {
        // The job exists only for the length of the walk; its step returns false when a close is
        // waiting.
        LongJob job(ctx_, {.dataManagement = true, .serverBusy = false, .label = request_.plantDirName});
        for (int r = first; r <= last; ++r) {
            // Reports absolute record numbers; for example, days 100..109 report 100 of 109
            // through 109 of 109.
            if (progress_) progress_(r, last);
            if (!file_.Lesen(r)) {
                result_.outcome = DataLockOutcome::Stopped;
                return false;
            }
            TDateTime date = 0;
            // A day whose stored date cannot be decoded ends the run; the date also supplies the
            // log's end day if a close stops the walk.
            if (!file_.CurrentRecord.date(date)) {
                show(QStringLiteral("Fehlerhaftes Datum ! Prozess wird abgebrochen."));
                result_.outcome = DataLockOutcome::Stopped;
                return false;
            }
            // Only value 250 changes; every other value is written back as it was read.
            file_.CurrentRecord[data32::kLockIndex] = newMark;
            if (file_.Schreiben(r)) {
                ++result_.daysWritten;
            } else if (file_.descriptor().result == 0) {
                ++result_.daysRefused;  // locked (or not the expected day): logged, go on
            } else {
                result_.outcome = DataLockOutcome::Stopped;
                return false;
            }
            file_.LastFoundRecordNo = r;
            // A stop after the last day stops nothing.
            if (!job.step(r - first + 1, last - first + 1) && r < last) {
                // The log tells which days got their new mark.
                doneUntil_ = formatDate(date);
                result_.outcome = DataLockOutcome::StoppedByClose;
                return false;
            }
        }
        return true;
    }

    ServerContext& ctx_;
    OperatorUi& ui_;
    const DataLockRequest& request_;
    const DataLockSecrets& secrets_;
    const DataLockProgress& progress_;
    DataLockResult& result_;
    DiaryFile file_;
    // The last day of the period processed (the log line at the end names it).
    std::optional<QString> doneUntil_;
};

}  // namespace

DataLockResult runDataLock(ServerContext& ctx, ParameterTable& params, const DataLockRequest& request,
                           const DataLockSecrets& secrets, const DataLockProgress& progress) {
    // The operator dialogs are reached through ctx.ui.
    return runDataLock(ctx, params, request, secrets, ctx.ui, progress);
}

DataLockResult runDataLock(ServerContext& ctx, ParameterTable& params, const DataLockRequest& request,
                           const DataLockSecrets& secrets, OperatorUi& ui, const DataLockProgress& progress) {
    DataLockResult result;
    // The LockRun holds a reference to result, so it is used only as a temporary that has finished
    // before result is returned.
    LockRun(ctx, ui, request, secrets, progress, result).run(params);
    return result;
}

}  // namespace karstell
