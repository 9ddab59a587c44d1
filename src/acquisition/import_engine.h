// The import engine: a table of text cells whose row 0 names the value indexes (the
// header) and whose column 0 holds each row's date, imported row by row into the day
// records of one plant with the plant's formulas applied. Used by the automatic import of
// the channel-data program's AUTO_IMPORT.TXT and by the operator's import dialog.
//
// No widgets and no event loop of its own: the table is a StringGrid that a loader fills
// and a dialog may show. Automatic mode reports only to the log; interactive mode shows
// its result and row failures to the operator (ctx.ui.showMessage).
//
// Rules the engine keeps whatever the table says:
//  - only value indexes 1..249 are written; a header index above 249 is logged once by
//    the header check and its column is skipped (the lock flag and the date stay as read);
//  - a value that cannot be converted is logged and skipped; when it is the row's last
//    column with a usable index the whole row fails (nothing written, the loop stops);
//  - formulas run only with the target plant's own definitions loaded.
#pragma once

#include "acquisition/text_table.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace karstell {

class DiaryFile;
class ParameterTable;
class ServerContext;

enum class ImportMode { Automatic, Interactive };

// What an import did, for the log, the operator's final message and the administration:
// nothing is left out without being counted.
struct ImportCounts {
    int rowsWritten = 0;
    int rowsLocked = 0;    // days refused because they are locked (or carry another date)
    int cellsRefused = 0;  // values that could not be read
    int rowsCut = 0;       // rows of the file beyond the import table
    int columnsCut = 0;    // columns of the file beyond the import table
    // Whether anything of the file was refused or cut.
    bool anythingLeftOut() const { return rowsLocked > 0 || cellsRefused > 0 || rowsCut > 0 || columnsCut > 0; }
    // "3 Zeilen geschrieben, 1 gesperrt, 0 Zellen abgelehnt, 0 Zeilen und 0 Spalten abgeschnitten."
    QString text() const;
    void clearWritten() { rowsWritten = rowsLocked = cellsRefused = 0; }
};

// The date of an import row: "d.m.yyyy" (also with '/'), one or two digits for day and
// month. Parts that are no number count as 0. Acceptable from day 1, month 1, year 1990 on;
// whether the day exists is decided by the diary lookup.
struct ImportDate {
    int day = 0;
    int month = 0;
    int year = 0;
    bool acceptable() const { return day >= 1 && month >= 1 && year >= 1990; }
};
ImportDate parseImportDate(const QString& text);

class ImportEngine {
public:
    // Results of rowImport() and importLoop().
    static constexpr int kRowWritten = 0;
    static constexpr int kRowFailed = -1;
    // The diary could not be read or written (not the row's fault): try again later.
    static constexpr int kDiaryUnusable = -2;
    static constexpr int kNoRowTried = -5;

    ImportEngine(ServerContext& ctx, ParameterTable& params);

    StringGrid& table() { return table_; }
    const StringGrid& table() const { return table_; }
    // Header indexes accepted by the last header check (cell texts as they stand).
    const QStringList& indexList() const { return indexList_; }
    void clearIndexList() { indexList_.clear(); }

    // Empties the table (loaders only overwrite the rows they read).
    void clearTable();
    // Drops the empty rows at the end (a loader sizes the table beyond the file).
    void dropTrailingEmptyRows();

    // Header check for the date layout and the column layout: the cells (c, 0) from
    // `firstColumn` on. A cell that is no whole number of at least 1 fails the check and is
    // skipped; the others are appended to the index list. Indexes above 249 are logged.
    bool headerCheckColumns(int firstColumn);
    // Header check for the row layout: cells (0, r) from row 0 on; the first bad cell fails
    // the check and ends the walk.
    bool headerCheckRows();

    // Reads the record of `dateText` from the `file`'s diary into file.CurrentRecord (file
    // steps RESET ... CLOSE). kRowWritten when the record was read, kDiaryUnusable when
    // the diary cannot be opened, kRowFailed for everything else (a date the diary does not
    // have, broken dates, a record that cannot be read).
    int dateLookup(DiaryFile& file, const QString& diaryPath, const QString& dateText, std::uint16_t& recordNo);

    // Imports table row `row` into the day of its date cell. kRowWritten or kRowFailed.
    int rowImport(const QString& targetPlant, int row, ImportMode mode);
    // Imports every row with a date into `targetPlant` ("@_ANL<n>"); stops at the first
    // failed row. The result of the last row tried, kNoRowTried when no row was tried.
    // Pending events run between two rows; the table must not change meanwhile
    // (importRunning() tells a dialog to keep its hands off), and a nested call is refused
    // with kRowFailed.
    int importLoop(const QString& targetPlant, ImportMode mode);
    bool importRunning() const { return running_; }

    // When on, automatic imports log every stored value.
    bool perValueLogging = false;
    // What the last import loop did; the cuts are set by the loader of the table.
    ImportCounts counts;

private:
    void ensureDefinitions(const QString& targetPlant);
    void evaluateFormulas(DiaryFile& file);

    ServerContext& ctx_;
    ParameterTable& params_;
    StringGrid table_;
    QStringList indexList_;
    bool running_ = false;
};

}  // namespace karstell
