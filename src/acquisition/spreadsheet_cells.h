// Inside the spreadsheet reader: the collector of a sheet's cells and the date texts,
// shared by the .xls reader (spreadsheet_reader.cpp) and the zip-based .xlsx / .ods
// reader (spreadsheet_zip.cpp). Not for use outside these two files.
#pragma once

#include "acquisition/spreadsheet_reader.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <map>
#include <utility>

namespace karstell::spreadsheet_detail {

// Nesting deeper than this where cells or texts are looked for refuses the file.
inline constexpr int kMaxDepth = kMaxSpreadsheetXmlDepth;

// Repeats beyond this are the "rest of the sheet" filler of .ods writers; they never hold
// more than the bounds anyway.
inline constexpr qint64 kMaxRepeat = 1 << 20;

// Collects the non-empty cells of a sheet: keeps those inside the bounds and remembers
// the extent of all of them.
class CellSink {
public:
    CellSink(int maxRows, int maxColumns) : maxRows_(std::max(maxRows, 0)), maxColumns_(std::max(maxColumns, 0)) {}

    // row and column from 0.
    void put(qint64 row, qint64 column, const QString& text) {
        if (text.isEmpty() || row < 0 || column < 0) return;
        usedRows_ = std::max(usedRows_, row + 1);
        usedColumns_ = std::max(usedColumns_, column + 1);
        if (row < maxRows_ && column < maxColumns_) cells_[{static_cast<int>(row), static_cast<int>(column)}] = text;
    }
    // Marks a cell as used without keeping its text (repeats beyond the bounds).
    void touch(qint64 row, qint64 column) {
        usedRows_ = std::max(usedRows_, row + 1);
        usedColumns_ = std::max(usedColumns_, column + 1);
    }
    int maxRows() const { return maxRows_; }
    // The name of a formula cell without a stored result that refused the file.
    QString formulaCell;
    int maxColumns() const { return maxColumns_; }

    void finish(SpreadsheetRead& out) const {
        const auto clampInt = [](qint64 v) { return static_cast<int>(std::min<qint64>(v, 1 << 30)); };
        out.usedRows = clampInt(usedRows_);
        out.usedColumns = clampInt(usedColumns_);
        out.cut = usedRows_ > maxRows_ || usedColumns_ > maxColumns_;
        out.cells.resize(static_cast<int>(std::min<qint64>(usedRows_, maxRows_)),
                         static_cast<int>(std::min<qint64>(usedColumns_, maxColumns_)));
        for (const auto& [pos, text] : cells_) out.cells.setCell(pos.second, pos.first, text);
    }

private:
    int maxRows_;
    int maxColumns_;
    qint64 usedRows_ = 0;
    qint64 usedColumns_ = 0;
    std::map<std::pair<int, int>, QString> cells_;
};

// A serial day number (days since 30.12.1899, fraction = time of day) as the sheet shows a
// date: dd.mm.yyyy, followed by the time when it is not midnight; or only the time.
QString serialDateText(double serial, bool timeOnly);
// "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or "yyyy-mm-ddThh:mm:ss[.fff]" as the sheet shows it.
QString isoDateText(const QString& iso);

// Reads the first sheet of a zip archive that is an .xlsx or .ods file; `kind` tells which
// it was (Unknown when it is neither).
bool readZipSpreadsheet(const QByteArray& bytes, CellSink& sink, SpreadsheetKind& kind, QString& error);

}  // namespace karstell::spreadsheet_detail
