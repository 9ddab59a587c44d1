// Recalculation over a period (the run behind TFo_Neuberechnung; karstell-admin calls the
// same function): walks a plant's diary day by day from a start to an end date and either
// recomputes the formula values (one index or all) or cleans the values of one index
// (zero values, all values, outliers) or fills its missing values. Every changed value can
// be listed in a protocol, which is kept in DATA_CHK.TGB of the data base directory.
//
// Each day is read with Lesen, so the day before comes from the file as already rewritten
// (a difference or running sum sees the new value of the day before), changed and written
// with Schreiben: a locked day is refused with Schreiben's log line and the run goes on;
// the protocol then names the day instead of values that were never written.
// Between two days queued events run (LongJob: data-management flag, progress, stop after
// the current day when a close waits). The run works on its own copy of the plant's
// definitions, so a request that loads another plant in between changes nothing here.
//
// Messages and questions go through ctx.ui; the result says what happened.
#pragma once

#include "base/tdatetime.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace karstell {

class OperatorUi;
class ParameterTable;
class ServerContext;

struct RecalculationOptions {
    bool allFormulas = false;     // rbAlle: every formula index (index is then ignored)
    int index = 0;                // rb_index: the value index, 1..249
    bool removeZeros = false;     // cbNull
    bool removeAll = false;       // cbLoesch
    bool removeOutliers = false;  // cbMinMax, with minimum and maximum
    double minimum = -999998.0;
    double maximum = 999998.0;
    bool setMissing = false;  // cbSetzen: missing values become `replacement`
    int replacement = 0;
    bool writeProtocol = true;  // CB_Prot
};

// The inputs as the operator types them. Texts that are no number become what the dialog
// always made of them: index 0, minimum -999998, maximum 999998, replacement 0.
struct RecalculationTexts {
    bool allFormulas = false;
    QString index = QStringLiteral("0");
    bool removeZeros = false, removeAll = false, removeOutliers = false, setMissing = false;
    QString minimum = QStringLiteral("-999998");
    QString maximum = QStringLiteral("999998");
    QString replacement = QStringLiteral("0");
    bool writeProtocol = true;
};
RecalculationOptions parseRecalculationTexts(const RecalculationTexts& texts);

struct RecalculationRequest {
    QString plantDirName;  // "@_ANL<n>"
    TDateTime start = 0;   // first day (whole days)
    TDateTime end = 0;     // last day, included
    RecalculationOptions options;
};

enum class RecalculationOutcome {
    Completed,       // "Neuberechnung abgeschlossen." (also when start lies after end)
    Refused,         // an option or index check refused the run before anything was read
    NotConfirmed,    // a question was answered No
    OpenFailed,      // the diary could not be opened
    EmptyDiary,      // nothing to do
    DateNotFound,    // end or start date not in the diary
    BadRecordDate,   // "Fehlerhaftes Datum ! Berechnung wird abgebrochen."
    FileError,       // a read or write failed; the days before stay rewritten
    StoppedByClose,  // the server is closing; the days before stay rewritten
};

struct RecalculationResult {
    RecalculationOutcome outcome = RecalculationOutcome::Refused;
    int daysRead = 0;
    int daysWritten = 0;
    int daysRefused = 0;    // refused by Schreiben (locked day) and left as they were
    int valuesChanged = 0;  // values written that differ by more than 0,001, listed or not
    // The protocol lines (at most 2000 plus the notice line): the values written, and one
    // line for each day Schreiben refused.
    QStringList protocol;
    QStringList messages;           // message boxes shown, in order (questions not included)
    bool correctionNotice = false;  // "Korrekturen waren notwendig ! ..." was shown
    bool completed() const { return outcome == RecalculationOutcome::Completed; }
};

// Progress of the run: `record` of `lastRecord` (the end date's record number).
using RecalculationProgress = std::function<void(int record, int lastRecord)>;

// Checks the options, loads the plant's definitions into `params` (Init_Names) and runs
// the period on a copy of them. Questions and messages go to `ui`; the first form uses
// ctx.ui (the dialog), the second lets a caller without an operator (karstell-admin)
// answer them itself, e.g. with a ScriptedUi holding the confirmations it was given.
RecalculationResult runRecalculation(ServerContext& ctx, ParameterTable& params, const RecalculationRequest& request,
                                     const RecalculationProgress& progress = {});
// `lineAdded` sees every protocol line as it is added (the dialog shows them as they come).
RecalculationResult runRecalculation(ServerContext& ctx, ParameterTable& params, const RecalculationRequest& request,
                                     OperatorUi& ui, const RecalculationProgress& progress = {},
                                     const std::function<void(const QString& line)>& lineAdded = {});

// The protocol file: DATA_CHK.TGB in the data base directory, one line each, Windows-1252
// with CR LF. Saving shows "Protokolldatei als  DATA_CHK.TGB  gesichert."; false (with a
// log line) when it cannot be written. Loading gives the lines (empty when there is no
// such regular file).
QString protocolFilePath(const ServerContext& ctx);
bool saveProtocol(ServerContext& ctx, const QStringList& lines);
QStringList loadProtocol(ServerContext& ctx);

// A value as the protocol shows it: fixed point with 2 places at 8 significant digits.
QString formatProtocolValue(double value);

}  // namespace karstell
