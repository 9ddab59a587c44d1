// Parameter definitions as text, for installations and tests that make an XNAM32.TGB
// without the parameter program. One definition a line, fields separated by ';':
//
//   index;group;name;unit;online;import;keep;formula
//
// index and group are whole numbers 0..65535; online, import and keep are 1, 0 or empty;
// the formula may be empty (further ';' belong to it). Blank lines and lines starting
// with '#' are skipped, as is a header line whose first field is "index". Fields are
// trimmed. Texts must fit their fields (name 30, unit 8, formula 50 characters) and
// Windows-1252.
#pragma once

#include <QString>
#include <vector>

#include "diary/parameter_entry.h"

namespace karstell {

// Parses the whole text. On the first bad line returns false with an English message
// naming the line number; `out` then holds the lines before it.
bool parseParameterCsv(const QString& text, std::vector<ParameterEntry>& out, QString* error);

}  // namespace karstell
