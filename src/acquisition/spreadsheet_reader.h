// Reads the first sheet of a spreadsheet file into a table of text cells, without the
// spreadsheet application: .xls (BIFF, through libfreexl), .xlsx (Office Open XML) and
// .ods (OpenDocument), the latter two zip archives of XML read with libzip and pugixml.
// The kind is told by the file's content, not by its name.
//
// The cells are the block A1 .. last used cell of the first sheet, each as the text the
// sheet shows in the diary's format: numbers in plain decimal notation with a decimal
// comma (no exponent, no thousands separator: 7,5 / 12 / 0,001), dates as dd.mm.yyyy (a
// time of day other than midnight follows as hh:mm:ss), times as hh:mm:ss, booleans as
// 1 / 0 (libfreexl gives .xls booleans only as numbers, so every format reads them so),
// texts as they stand, a formula cell as its stored result. Empty cells are empty texts.
//
// The parsing runs in the short-lived child program karstell-sheet (readSpreadsheet, in
// spreadsheet_process.cpp): a file that crashes or exhausts a parser ends that program,
// never the server. parseSpreadsheet is the parser itself, used by that program and by
// the fuzzer.
//
// Bounds: only a regular file (no pipe, device, link out of its directory) of at most
// kMaxSpreadsheetFileSize bytes is read; a zip member is read only up to
// kMaxSpreadsheetMemberSize uncompressed bytes; an .xls whose sheets declare more than
// kMaxXlsDeclaredCells cells is refused; XML nested deeper than kMaxSpreadsheetXmlDepth
// where cells or texts are looked for is refused; a block larger than maxRows x
// maxColumns is cut to that size and the result says so. A damaged file (a reference to
// a shared text that is not there, a part that does not parse) is refused, never read as
// empty cells. Widget-free and locale-free.
#pragma once

#include "acquisition/text_table.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace karstell {

inline constexpr qint64 kMaxSpreadsheetFileSize = 10 * 1024 * 1024;
inline constexpr qint64 kMaxSpreadsheetMemberSize = 32 * 1024 * 1024;
inline constexpr int kMaxSpreadsheetXmlDepth = 64;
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
    // Set when the file was refused because a formula cell has no stored result: the
    // cell's name ("C5").
    QString formulaCell;
    // Set when the reading program crashed, hit a limit, ran out of time or answered
    // nonsense: the file is damaged or too large for the import (error tells the details).
    bool damaged = false;
};

// How the server runs karstell-sheet.
struct SpreadsheetProcess {
    // The program; empty: karstell-sheet beside the running program.
    QString program;
    // Arguments placed before the program's own (tests use them).
    QStringList extraArguments;
    int timeoutMs = 30 * 1000;
    // The most the program may answer.
    qint64 maxAnswerBytes = 16 * 1024 * 1024;
    // Called about every 50 ms while the program runs (lets the server's events through).
    std::function<void()> whileWaiting;
};

// The first sheet of the file at `path`, read by karstell-sheet from a descriptor opened
// here (regular file of bounded size, links only within the directory).
SpreadsheetRead readSpreadsheet(const QString& path, int maxRows, int maxColumns,
                                const SpreadsheetProcess& process = {});

// The parser itself, in this process: the bytes of a file. `xlsPath` names the same
// bytes as a file for libfreexl (which opens by name); empty: a private temporary copy.
SpreadsheetRead parseSpreadsheet(const QByteArray& bytes, int maxRows, int maxColumns,
                                 const QString& xlsPath = QString());

// The name of a cell as a spreadsheet shows it: row and column from 0 ("C5").
QString spreadsheetCellName(qint64 row, qint64 column);

// Text of a number as the import table shows it: shortest round-trip decimal notation
// with a decimal comma, never an exponent ("7,5", "12", "-0,001").
QString spreadsheetNumberText(double value);

}  // namespace karstell
