// Reads the first sheet of a spreadsheet file into a table of text cells, without the
// spreadsheet application: .xls (BIFF, through libfreexl), .xlsx (Office Open XML) and
// .ods (OpenDocument), the latter two zip archives of XML read with libzip and pugixml.
// The kind is told by the file's content, not by its name.
//
// The cells are the block A1 .. last used cell of the first sheet, each as the text the
// sheet shows in the diary's format: numbers in plain decimal notation with a decimal
// comma (no exponent, no thousands separator: 7,5 / 12 / 0,001), dates as dd.mm.yyyy (a
// time of day other than midnight follows as hh:mm:ss), times as hh:mm:ss, booleans as
// WAHR / FALSCH, texts as they stand. Empty cells are empty texts.
//
// Bounds: only a regular file (no pipe, device, link out of its directory) of at most
// kMaxSpreadsheetFileSize bytes is read; a zip member is read only up to
// kMaxSpreadsheetMemberSize uncompressed bytes; an .xls whose sheets declare more than
// kMaxXlsDeclaredCells cells is refused; a block larger than maxRows x maxColumns
// is cut to that size and the result says so. Widget-free and locale-free.
#pragma once

#include "acquisition/text_table.h"

#include <QString>

namespace karstell {

inline constexpr qint64 kMaxSpreadsheetFileSize = 10 * 1024 * 1024;
inline constexpr qint64 kMaxSpreadsheetMemberSize = 64 * 1024 * 1024;
// An .xls file whose sheets declare more cells than this (all sheets together) is refused:
// libfreexl sets up a table of the declared size (about 16 bytes a cell) before reading.
inline constexpr qint64 kMaxXlsDeclaredCells = 4 * 1000 * 1000;

enum class SpreadsheetKind { Unknown, Xls, Xlsx, Ods };

struct SpreadsheetRead {
    bool ok = false;
    SpreadsheetKind kind = SpreadsheetKind::Unknown;
    // Why the file could not be read (German, for the log); empty on success.
    QString error;
    // The block A1 .. last used cell, cut to the bounds. cells.rowCount() x colCount().
    StringGrid cells;
    // Size of the used block in the file (before cutting).
    int usedRows = 0;
    int usedColumns = 0;
    bool cut = false;
};

SpreadsheetRead readSpreadsheet(const QString& path, int maxRows, int maxColumns);

// Text of a number as the import table shows it: shortest round-trip decimal notation
// with a decimal comma, never an exponent ("7,5", "12", "-0,001").
QString spreadsheetNumberText(double value);

}  // namespace karstell
