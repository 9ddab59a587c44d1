/*
 * Keeps a row-major grid of strings that grows on demand, and fills it from a text file of bounded
 * size. The loader first sets the grid to 367 x 367 cells, then reads the file and drops the
 * requested lines after the first. It splits each line at the separator and clips the lines and
 * fields to the fixed cell limit. Each line's target row (or column) is cleared before its fields
 * are written, and the other dimension is finally set to the start offset plus the longest line.
 */
#include "acquisition/text_table.h"

#include "base/cp1252.h"
#include "base/operator_ui.h"
#include "base/regular_file.h"

#include <algorithm>

namespace karstell {

// Negative counts become 0. Only the top-left rectangle present in both the old and new shape is
// moved over, and the row stride changes from cols_ to cols; every other cell starts empty.
void StringGrid::resize(int rows, int cols) {
    rows = std::max(rows, 0);
    cols = std::max(cols, 0);
    std::vector<QString> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (int r = 0; r < std::min(rows, rows_); ++r) {
        for (int c = 0; c < std::min(cols, cols_); ++c) {
            cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)] =
                std::move(cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols_) +
                                 static_cast<std::size_t>(c)]);
        }
    }
    cells_ = std::move(cells);
    rows_ = rows;
    cols_ = cols;
}

QString StringGrid::cell(int col, int row) const {
    // Out-of-range reads give an empty string and never grow the grid.
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return QString();
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col)];
}

void StringGrid::setCell(int col, int row, const QString& text) {
    if (col < 0 || row < 0) return;
    // Writing past the edge grows the grid just enough to hold the cell, so clearRow on a row
    // beyond rows_ adds rows.
    if (col >= cols_ || row >= rows_) resize(std::max(rows_, row + 1), std::max(cols_, col + 1));
    cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) + static_cast<std::size_t>(col)] = text;
}

void StringGrid::clearRow(int row) {
    for (int c = 0; c < cols_; ++c) setCell(c, row, QString());
}

void StringGrid::clearColumn(int col) {
    for (int r = 0; r < rows_; ++r) setCell(col, r, QString());
}

void LoadTextIntoGrid(OperatorUi& ui, StringGrid& grid, const QString& fileName, QChar separator, bool byColumns,
                      int startRow, int startCol, int skipAfterFirst) {
    if (!pathEntryExists(fileName)) return;
    // This happens before the file is read, so a read failure still leaves the grid at 367 x 367,
    // with cells outside that range dropped.
    grid.resize(367, 367);
    // Only a regular file of bounded size: a pipe would block the server, a device or a
    // huge file fill its memory.
    const RegularFileRead file = readRegularFile(fileName, kMaxTextTableSize, LinkRule::WithinDirectory);
    if (file.status != FileStatus::Regular) {
        ui.showMessage(QStringLiteral("Kann Daten nicht aus >") + fileName + QStringLiteral("< lesen !"));
        return;
    }
    const QByteArray& content = file.bytes;
    QStringList lines = splitTextLines(content);
    if (skipAfterFirst > 0 && lines.size() > 1) lines.remove(1, std::min<qsizetype>(skipAfterFirst, lines.size() - 1));
    // The table is sized once; lines and fields beyond its 367 x 367 cells are left out,
    // so a damaged file cannot make it grow without bound.
    constexpr int kCells = 367;
    std::vector<QStringList> split;
    split.reserve(static_cast<std::size_t>(std::min<qsizetype>(lines.size(), kCells)));
    int longest = 0;
    // Stops once the target row or column would reach 367; with startRow 2 (rows mode), at most
    // 365 lines are used.
    for (int i = 0; i < lines.size() && i + (byColumns ? startCol : startRow) < kCells; ++i) {
        QStringList fields = lines.at(i).split(separator);
        // With startCol 3 a line keeps at most 364 fields; an offset beyond 367 leaves it no
        // fields.
        const int room = kCells - (byColumns ? startRow : startCol);
        if (fields.size() > room) fields = fields.mid(0, std::max(room, 0));
        longest = std::max(longest, static_cast<int>(fields.size()));
        split.push_back(std::move(fields));
    }
    for (int i = 0; i < static_cast<int>(split.size()); ++i) {
        const QStringList& fields = split[static_cast<std::size_t>(i)];
        if (byColumns) {
            const int col = startCol + i;
            grid.clearColumn(col);
            for (int f = 0; f < fields.size(); ++f) grid.setCell(col, startRow + f, fields.at(f));
        } else {
            const int row = startRow + i;
            grid.clearRow(row);
            for (int f = 0; f < fields.size(); ++f) grid.setCell(startCol + f, row, fields.at(f));
        }
    }
    if (byColumns) {
        // May shrink the grid below 367 rows; with startRow 1 and a longest line of 5 fields, 6
        // rows remain.
        grid.setRowCount(startRow + longest);
    } else {
        grid.setColCount(startCol + longest);
    }
}

}  // namespace karstell
