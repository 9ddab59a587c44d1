/*
 * Converts diary number texts to values for the formula engine. The two number parsers strip
 * blanks and leading signs and leave the rest to parseUnsigned. parseUnsigned copies the digits
 * with the comma turned into a point and lets std::from_chars read them, so no locale is involved.
 * parseIndexText reads a decimal or hexadecimal integer by hand.
 */
#include "formula/formula_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace karstell::formula {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Unsigned number with decimal comma and optional exponent; `s` holds no sign.
bool parseUnsigned(std::string_view s, double& out) {
    // Each input character yields at most one output character, so the copy fits: a stack buffer
    // for short texts, or a heap string for texts of 64 characters or more.
    char local[64];
    std::string heap;
    char* buf = local;
    if (s.size() >= sizeof local) {
        heap.resize(s.size() + 1);
        buf = heap.data();
    }
    std::size_t n = 0;
    std::size_t i = 0;
    bool digits = false;
    while (i < s.size() && isDigit(s[i])) {
        buf[n++] = s[i++];
        digits = true;
    }
    if (i < s.size() && s[i] == ',') {
        buf[n++] = '.';
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            buf[n++] = s[i++];
            digits = true;
        }
    }
    // A text without any mantissa digit, such as "," or "E5", fails before from_chars is called.
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        buf[n++] = 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) buf[n++] = s[i++];
        bool expDigits = false;
        while (i < s.size() && isDigit(s[i])) {
            buf[n++] = s[i++];
            expDigits = true;
        }
        // An exponent letter needs at least one digit, so "1E" and "1E+" fail.
        if (!expDigits) return false;
    }
    // Any leftover character, such as a second comma or a point, makes the whole text invalid.
    if (i != s.size()) return false;
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(buf, buf + n, v, std::chars_format::general);
    // An exponent out of range, such as "1E999", fails here.
    if (ec != std::errc() || ptr != buf + n || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

bool parseNumberText(std::string_view text, double& out) {
    std::string_view s = trimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    double v = 0.0;
    if (!parseUnsigned(s, v)) return false;
    out = negative ? -v : v;
    return true;
}

bool parseOperandText(std::string_view text, double& out) {
    std::string_view s = trimBlanks(text);
    bool negative = false;
    while (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        if (s.front() == '-') negative = !negative;
        s.remove_prefix(1);
    }
    double v = 0.0;
    if (!parseUnsigned(s, v)) return false;
    out = negative ? -v : v;
    return true;
}

bool parseIndexText(std::string_view text, int& out) {
    std::string_view s = trimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // "$1F" and "0x1F" both read 31; a sign must come before the prefix.
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    long long v = 0;
    for (char c : s) {
        int d = -1;
        if (isDigit(c))
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0 || d >= base) return false;
        v = v * base + d;
        // The cap just above 2^31 keeps the loop from overflowing and still admits "-2147483648",
        // because negation happens afterwards; "2147483648" is then rejected below.
        if (v > 0x80000000LL) return false;
    }
    if (negative) v = -v;
    if (v > 0x7FFFFFFFLL) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace karstell::formula
