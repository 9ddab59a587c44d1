// Numbers as the diary shows and reads them: decimal comma, no thousands separator.
// Never depends on the C locale of the process.
#pragma once

#include <QString>

namespace karstell {

// Fixed-point text with `decimals` places after the comma, first rounded to 12 significant
// digits ("precision 12"). Values of 10^12 and more are shown in exponent form
// ("1,00000000000E+12"). A value that rounds to zero has no minus sign.
QString formatFixed(double value, int decimals);

// General form with up to 15 significant digits and no trailing zeros ("7,5", "-999",
// "1E20").
QString formatGeneral(double value);

// Parses a number with the given decimal mark (',' or '.'): optional blanks around, an
// optional sign, digits with at most one decimal mark, an optional exponent. No thousands
// separators.
bool tryParseDouble(const QString& text, QChar decimalMark, double& out);
inline bool tryParseGermanDouble(const QString& text, double& out) {
    return tryParseDouble(text, QChar(','), out);
}

// Integer parsing with a default for anything that is not a whole number (blanks around
// are allowed, as is a leading '+' or '-', and hexadecimal with '$' or "0x").
int toIntDef(const QString& text, int fallback);
bool tryParseInt(const QString& text, int& out);

}  // namespace karstell
