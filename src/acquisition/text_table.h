// The text tables that deliveries and the news file come in: a plain grid of strings and
// the loader that fills it from a Windows-1252 text file.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace karstell {

class OperatorUi;

// A plain two-dimensional table of strings with row and column counts (the grid the text
// loaders fill).
class StringGrid {
public:
    int rowCount() const { return rows_; }
    int colCount() const { return cols_; }
    void resize(int rows, int cols);
    void setRowCount(int rows) { resize(rows, cols_); }
    void setColCount(int cols) { resize(rows_, cols); }
    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString& text);
    void clearRow(int row);
    void clearColumn(int col);

private:
    int rows_ = 0;
    int cols_ = 0;
    std::vector<QString> cells_;  // row-major
};

// The largest text table that is read (an automatic import delivery is far smaller).
inline constexpr qint64 kMaxTextTableSize = 10 * 1024 * 1024;

// Reads a Windows-1252 text file into the grid, one line per row (or per column when
// byColumns), split at `separator`. Does nothing when the file does not exist; a read
// failure, an entry that is no regular file (or a link out of its directory) and a file
// over kMaxTextTableSize show "Kann Daten nicht aus >file< lesen !". `skipAfterFirst`
// lines after the first are left out (the name and unit rows of the diary export).
void LoadTextIntoGrid(OperatorUi& ui, StringGrid& grid, const QString& fileName, QChar separator, bool byColumns,
                      int startRow, int startCol, int skipAfterFirst = 0);

}  // namespace karstell
