// The diary export ("Daten exportieren" in the plants dialog, karstell-admin export): the
// days of a period of one plant's diary, for all or some of its parameters, into a file a
// spreadsheet opens.
//
//  csv   UTF-8 with byte-order mark, ';' between the cells, CR LF after each line, decimal
//        comma. Three header lines, then one line per day:
//            Datum;12;21;250                the value indexes (250 is the lock mark)
//            ;Zulauf;Doppelt;Gesperrt       the names
//            ;m³/d;;                        the units
//            01.01.2024;1,5;3;              a day: no value is an empty cell,
//            02.01.2024;;;ja                a locked day has "ja" in the last column
//        The header is laid out as the import reads a table: value indexes in the first
//        line, and lines without a date are passed over. An exported file therefore goes
//        back into a diary unchanged through "Importieren" with the date column. Numbers are
//        the shortest text that reads back as the same value (formatRoundTrip). A cell that
//        holds ';', '"' or a line break is quoted.
//  xlsx  The same cells in the first sheet of a workbook (libxlsxwriter): indexes and
//        values as number cells, the days as date cells shown dd.mm.yyyy, the three header
//        rows and the date column frozen.
//
// The export streams: one day is read, written out and forgotten at a time (the workbook
// writer keeps one row in memory). The file is written beside the target under a
// temporary name and put in place only when complete and synced, so a failed or cancelled
// export never leaves half a file under the target's name. The run is a LongJob: it holds
// the data-management flag, reports progress, lets queued events through between two days
// and stops when it is cancelled or the server is asked to close.
//
// Questions and messages go to the caller's OperatorUi: an existing target is overwritten
// only when the operator says so; the last message says what was written.
#pragma once

#include "base/tdatetime.h"

#include <QString>

#include <functional>
#include <vector>

namespace karstell {

class OperatorUi;
class ParameterTable;
class ServerContext;

enum class ExportFormat { Csv, Xlsx };

struct ExportRequest {
    QString plantDirName;  // "@_ANL<n>"
    TDateTime start = 0;   // first day
    TDateTime end = 0;     // last day, included
    // Value indexes 1..249 in the wanted column order; empty: every parameter the plant
    // defines, by ascending index.
    std::vector<int> indexes;
    ExportFormat format = ExportFormat::Csv;
    QString targetFile;
};

struct ExportCallbacks {
    std::function<void(int percent)> progress;
    // Asked between two days; true stops the run without a file.
    std::function<bool()> cancelRequested;
};

enum class ExportOutcome {
    Done,       // the file is in place; the final message was shown
    Refused,    // the request was refused before anything was read (message shown)
    Declined,   // the operator did not want an existing file overwritten
    Failed,     // reading the diary or writing the file failed (message shown)
    Cancelled,  // stopped on request; no file was written
    Stopped,    // the server is closing; no file was written
};

struct ExportResult {
    ExportOutcome outcome = ExportOutcome::Failed;
    int days = 0;        // days written
    int parameters = 0;  // value columns
    QString file;        // the target
    bool ok() const { return outcome == ExportOutcome::Done; }
};

ExportResult runDiaryExport(ServerContext& ctx, ParameterTable& params, const ExportRequest& request, OperatorUi& ui,
                            const ExportCallbacks& callbacks = {});

// A parameter as the export offers it.
struct ExportParameter {
    int index = 0;
    QString name;
    QString unit;
};
// Loads the plant's definitions into `params` (Init_Names) and lists the parameters that
// have a diary value, by ascending index; empty when the plant has no usable definitions.
std::vector<ExportParameter> exportParameters(ServerContext& ctx, ParameterTable& params, const QString& plantDirName);

// "12,21,7" (blanks allowed around the numbers) as value indexes 1..249, in the given
// order without repeats. False with the reason for anything else, an empty list included.
bool parseIndexList(const QString& text, std::vector<int>& out, QString* error = nullptr);

// "Anlage<n>_<dd.mm.yyyy>_<dd.mm.yyyy>.csv" (or .xlsx): the name an export gets when the
// caller names none.
QString defaultExportFileName(int plant, TDateTime start, TDateTime end, ExportFormat format);

}  // namespace karstell
