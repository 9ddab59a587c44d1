// Number texts of the formula engine. The engine rewrites its expression as text, so every
// intermediate result goes through these two directions: a value becomes fixed-point text
// with a decimal comma ("precision 12": at most 12 significant digits, then the requested
// places), and text becomes a value again the way the diary reads numbers (decimal comma,
// optional sign, optional exponent). Plain std::string; no locale, no Qt.
#pragma once

#include "base/german_format.h"

#include <string>
#include <string_view>

namespace karstell::formula {

// Values of this size no longer fit the fixed-point text (it would switch to exponent
// form), so the engine treats them as out of range.
inline constexpr double kTextLimit = kFixedTextLimit;

// The diary's fixed-point text (see base/german_format.h); false for |value| >= 10^12.
using karstell::appendFixedText;
inline std::string fixedText(double value, int decimals) {
    std::string s;
    appendFixedText(s, value, decimals);
    return s;
}

// A number as the diary writes it: blanks around, one optional sign, digits with at most
// one decimal comma (at least one digit), an optional exponent ("E+3"). No thousands
// separators, no point.
bool parseNumberText(std::string_view text, double& out);

// Like parseNumberText, but any run of leading signs is allowed and applied one by one
// ("--5" is 5, "-+5" is -5): an operand text that arose from substituting a negative value
// behind a minus sign.
bool parseOperandText(std::string_view text, double& out);

// An index as written behind a reference letter: blanks around, optional sign, decimal
// digits or hexadecimal with '$' or "0x". False for anything else or beyond 32 bits.
bool parseIndexText(std::string_view text, int& out);

}  // namespace karstell::formula
