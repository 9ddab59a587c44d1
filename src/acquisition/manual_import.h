// The operator's import of text and spreadsheet files into the diary of one plant: the
// loaders that fill the import table, the interactive header check, and the two ways of
// importing (by the table's date column through the ImportEngine, or into consecutive days
// from a start date). The import dialog (TFo_Import) only collects the operator's choices
// and drives this; a command-line administration can run the same steps headless.
//
// Everything the operator is told goes through ctx.ui (message boxes) and ctx.log; each
// step also returns what happened. No widgets, no dependence on the process locale.
#pragma once

#include "acquisition/import_engine.h"
#include "acquisition/spreadsheet_reader.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace karstell {

class ParameterTable;
class ServerContext;

// The options of the import (the dialog's option panel).
struct ImportLayout {
    bool tabSeparator = true;  // " Trennzeichen ": "Tabulator" (else "Semikolon")
    bool withHeader = true;    // " Bezeichner / Index ": "mit"
    bool rowLayout = false;    // " Messwertfolge in ": "Zeile" (else "Spalte")
    bool dateColumn = false;   // " Datum ": "mit" (forces the column layout)
    // The new text loader fills one table column per file line in the row layout (the
    // dialog's way). When set, each file line is one table row in both layouts, as in a
    // spreadsheet: the row layout then means a file whose first column holds the indexes
    // (the administration's --layout row, the same for text files and spreadsheets).
    bool textLinesAreRows = false;

    QChar separator() const { return tabSeparator ? QLatin1Char('\t') : QLatin1Char(';'); }
    // The layout the import works with: a date column means the column layout.
    bool effectiveRowLayout() const { return rowLayout && !dateColumn; }
};

// The import table's size: rows and columns beyond it are cut with a log line.
inline constexpr int kImportTableCells = 367;

enum class LoadResult {
    Loaded,     // the table holds the file
    Unchanged,  // nothing was read; the table is as before (a message was shown)
    Refused,    // the file was refused after the table was touched (old loader, not a number)
};

// One accepted header entry: the value index text and the table column (column layout) or
// row (row layout) its values stand in.
struct ImportColumn {
    int position = 0;
    QString indexText;
};

enum class StartDateResult {
    Completed,     // every row of the table was written
    EndOfDiary,    // the diary ended first; the rows before were written
    Locked,        // a locked day was reached; the days before were written
    BadIndex,      // an index outside 1..249; nothing was written
    NothingToDo,   // the table has no data rows
    Declined,      // the operator answered No
    DiaryError,    // the diary could not be opened, positioned, read or written
    DateNotFound,  // the diary has no record of the start date
    Stopped,       // the server is closing; the days before were written
};

class ManualImport {
public:
    // `targetPlant` is the plant directory name "@_ANL<n>" the import writes into.
    ManualImport(ServerContext& ctx, ParameterTable& params, QString targetPlant);

    const QString& targetPlant() const { return targetPlant_; }
    StringGrid& table() { return engine_.table(); }
    const StringGrid& table() const { return engine_.table(); }
    ImportEngine& engine() { return engine_; }
    // The entries of the last header check (the "Import-Parameter" list).
    const std::vector<ImportColumn>& columns() const { return columns_; }
    QStringList indexList() const;
    void clearIndexList();
    // What the last load cut and the last import wrote and left out.
    const ImportCounts& counts() const { return engine_.counts; }

    // The example table for the layout: 8 sample parameters with 7 small random values
    // each; with the date column the days today-99 .. today-93.
    void fillExample(const ImportLayout& layout);

    // "Textdatei (neue Methode)": the file through LoadTextIntoGrid; without a header the
    // first row (column layout) or column (row layout) is left free for the indexes.
    LoadResult loadTextNew(const QString& fileName, const ImportLayout& layout);
    // "Textdatei (alte Methode)": line by line, one file line per table row in both
    // layouts; a first line without separator is a single series of numbers.
    LoadResult loadTextOld(const QString& fileName, const ImportLayout& layout);
    // "MS-Excel Datei": the first sheet of a .xls, .xlsx or .ods file, read by the child
    // program karstell-sheet while the server's events run. A file it cannot read shows
    // the reason; one that crashes it or exceeds its limits shows "Tabelle beschädigt
    // oder zu groß"; a formula cell without a stored result refuses the file with the
    // cell's name. The table stays as it was in all these cases.
    LoadResult loadSpreadsheet(const QString& fileName, const ImportLayout& layout);
    // How loadSpreadsheet runs the reading program (tests shorten the time or name another
    // program); whileWaiting defaults to letting the server's events through.
    SpreadsheetProcess spreadsheetProcess;

    // "Tabelle OK": checks the header cells and fills the list with the accepted ones
    // (a bad cell is skipped, its column stays where it is). Shows the outcome; true when
    // every header cell was a value index.
    bool checkHeader(const ImportLayout& layout);

    // Both imports need a checked header: with an empty list they show "Die Liste der
    // Import-Parameter (Indizes) ist noch leer !" and do nothing.
    //
    // "Jetzt importieren" with the date column: loads the target's definitions and imports
    // every dated row with formulas. The engine's result (ImportEngine::kRowWritten ...).
    int importByDate();

    // "Jetzt importieren" without the date column: row (column layout) or column (row
    // layout) i of the table goes raw into the i-th day from `start` on, for the listed
    // indexes only; no formulas. With Confirmation::Ask the operator is asked first (a
    // headless ui answers No); a caller that has its own confirmation passes Given.
    // Values are read with the decimal comma only; an empty or unreadable value is stored
    // as no value (-999). Stops after the current day when the server is closing.
    enum class Confirmation { Ask, Given };
    StartDateResult importFromStartDate(int year, int month, int day, const ImportLayout& layout,
                                        Confirmation confirmation = Confirmation::Ask);

private:
    // The table after a load; the rows and columns of the file that did not fit are
    // counted for the import's report.
    void setTable(StringGrid grid, int rowsCut = 0, int columnsCut = 0);
    bool listIsEmpty();
    LoadResult readTextOld(const QString& fileName, const ImportLayout& layout, bool& singleSeries);

    ServerContext& ctx_;
    ParameterTable& params_;
    QString targetPlant_;
    ImportEngine engine_;
    std::vector<ImportColumn> columns_;
};

}  // namespace karstell
