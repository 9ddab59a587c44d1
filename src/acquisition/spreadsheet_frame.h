// The answer of karstell-sheet on its standard output: the result of parseSpreadsheet as
// a framed table. All numbers are unsigned 32-bit little endian, texts are UTF-8 with
// their byte length in front:
//
//   "KSHEET1\n"                       magic
//   status                            0 read, 1 refused, 2 refused for a formula cell
//   kind                              SpreadsheetKind
//   usedRows usedColumns cut          the used block in the file, cut 0/1
//   rows columns                      the block delivered (cut to the bounds)
//   text                              the error (status 1) or the cell name (status 2)
//   count, then count x (row column text)   the non-empty cells, row and column from 0
//   "END\n"
//
// The reader accepts only a complete frame whose every field stays inside its bounds.
#pragma once

#include "acquisition/spreadsheet_reader.h"

#include <QByteArray>

namespace karstell {

QByteArray encodeSpreadsheetFrame(const SpreadsheetRead& read);

// False when the frame is incomplete or malformed, or its block exceeds maxRows x
// maxColumns.
bool decodeSpreadsheetFrame(const QByteArray& frame, int maxRows, int maxColumns, SpreadsheetRead& read);

}  // namespace karstell
