// Numbers as the diary shows and reads them: decimal comma, no thousands separator.
// Never depends on the C locale of the process.
#pragma once

#include <QString>

#include <string>

namespace karstell {

// Fixed-point text with `decimals` places (0..12) after the comma ("precision 12"):
// rounded once, at the coarser of 12 significant digits and `decimals` places, from the
// exact binary value; places beyond the 12 significant digits are zeros; an exact tie
// rounds away from zero (0,015625 gives 0,01563). A value that rounds to zero has no minus
// sign. Values of 10^12 and more are shown in exponent form ("1,00000000000E+12").
QString formatFixed(double value, int decimals);

// The same text (for |value| < 10^12) appended to a std::string; false, appending
// nothing, for larger or non-finite values.
inline constexpr double kFixedTextLimit = 1e12;
bool appendFixedText(std::string& out, double value, int decimals);

// General form with up to 15 significant digits and no trailing zeros ("7,5", "-999",
// "1E20").
QString formatGeneral(double value);

// The shortest plain decimal text that reads back as exactly the same double ("7,5",
// "12", "0,001", "-999"): no exponent, no thousands separators, no minus sign on zero.
// Exchange files use it, so that a value goes out and comes back unchanged.
QString formatRoundTrip(double value);

// Parses a number with the given decimal mark (',' or '.'): optional blanks around, an
// optional sign, digits with at most one decimal mark, an optional exponent. No thousands
// separators.
bool tryParseDouble(const QString& text, QChar decimalMark, double& out);
inline bool tryParseGermanDouble(const QString& text, double& out) { return tryParseDouble(text, QChar(','), out); }

// Integer parsing with a default for anything that is not a whole number (blanks around
// are allowed, as is a leading '+' or '-', and hexadecimal with '$' or "0x").
int toIntDef(const QString& text, int fallback);
bool tryParseInt(const QString& text, int& out);

}  // namespace karstell
