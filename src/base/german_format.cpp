/*
 * Formats doubles as text with a decimal comma and parses numbers back, using std::to_chars and
 * from_chars so the process locale never changes a digit. formatFixed uses appendFixedText below
 * kFixedTextLimit and an exponent form above it. formatGeneral gives a 15-digit shortest form, and
 * formatRoundTrip gives the exact fixed form. Values that are not finite become NAN, INF or -INF.
 * tryParseDouble takes a decimal mark chosen by the caller, and tryParseInt accepts decimal, "$"
 * or "0x" hexadecimal and checks that the value fits in an int.
 */
#include "base/german_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace karstell {
namespace {

// The most significant digits shown: fixed text carries no more, and the exponent form has 1 digit
// before the point and 11 after it.
constexpr int kPrecision = 12;

QString withComma(std::string s) {
    for (char& c : s) {
        if (c == '.') c = ',';
    }
    return QString::fromLatin1(s.c_str());
}

QString nonFinite(double value) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

}  // namespace

QString formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return nonFinite(value);
    if (decimals < 0) decimals = 0;
    if (decimals > kPrecision) decimals = kPrecision;
    std::string text;
    if (appendFixedText(text, value, decimals)) return QString::fromLatin1(text.c_str());
    // 10^12 and more: exponent form d,ddddddddddd E+xx with at least `decimals` (2..4)
    // exponent digits.
    // to_chars, not printf: the process locale (Qt sets it from LANG) must not change a digit.
    char buf[64];
    // 11 places after the point give 12 significant digits: 1.5e13 becomes "1.50000000000e+13".
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, kPrecision - 1);
    if (ec != std::errc()) return nonFinite(value);
    const std::string s(buf, end);
    const std::size_t epos = s.find('e');
    int exponent = 0;
    const char* expText = s.c_str() + epos + 1;
    if (*expText == '+') ++expText;
    std::from_chars(expText, s.c_str() + s.size(), exponent);
    // The exponent width is decimals clamped to 2..4; so with decimals 2, 1.5e13 gives
    // "1,50000000000E+13", and with decimals 4 it gives "E+0013".
    const int expDigits = std::min(std::max(decimals, 2), 4);
    std::string digits = std::to_string(std::abs(exponent));
    if (static_cast<int>(digits.size()) < expDigits)
        digits.insert(0, static_cast<std::size_t>(expDigits) - digits.size(), '0');
    return withComma(s.substr(0, epos) + 'E' + (exponent < 0 ? '-' : '+') + digits);
}

// Digits in front of the point of a value in [1, 1e12); 1 for smaller values.
int integerDigits(double a) {
    int digits = 1;
    double limit = 10.0;
    // For 123.4, the value is at least 10 and at least 100 but below 1000, so it has 3 digits; the
    // count is capped at 12.
    while (digits < kPrecision && a >= limit) {
        ++digits;
        limit *= 10.0;
    }
    return digits;
}

bool appendFixedText(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) return false;
    const double a = std::fabs(value);
    // Too large for fixed text; formatFixed then switches to the exponent form.
    if (a >= kFixedTextLimit) return false;
    if (decimals < 0) decimals = 0;
    if (decimals > kPrecision) decimals = kPrecision;
    // Places that still carry significant digits; below 1 all requested places do.
    int places = decimals;
    // For 123456.7 with 8 decimals, integerDigits is 6, so places is 6 and two zeros are padded
    // later: "123456,70000000".
    if (a >= 1.0) places = std::min(decimals, kPrecision - integerDigits(a));
    // Exact ties (the value ends in a 5 right behind the last place, e.g. 1/64 with five
    // places) round away from zero, as the diary's number texts always did; to_chars alone
    // would round them to even. a * 2^(places+1) is an odd integer exactly for such ties.
    const double scaled = std::ldexp(a, places + 1);
    // Below 2^53 the test is exact; 1/64 with five places gives 0.015625 * 64 = 1, odd, so it is a
    // tie.
    if (scaled < 9007199254740992.0 && scaled == std::floor(scaled) && std::fmod(scaled, 2.0) == 1.0) {
        // Moving one step away from zero makes to_chars round the tie outward, so 0.015625 becomes
        // "0,01563" and not "0,01562".
        value = std::nextafter(value, value < 0 ? -HUGE_VAL : HUGE_VAL);
    }
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, places);
    if (ec != std::errc()) return false;
    const std::size_t start = out.size();
    out.append(buf, end);
    if (decimals > 0) {
        // With places 0 the text has no point yet, so one is added before the zero padding.
        if (places == 0) out.push_back('.');
        out.append(static_cast<std::size_t>(decimals - places), '0');
    }
    bool allZero = true;
    for (std::size_t i = start; i < out.size(); ++i) {
        char& c = out[i];
        if (c == '.')
            c = ',';
        else if (c >= '1' && c <= '9')
            allZero = false;
    }
    // A value that rounds to zero loses its sign: -0.001 with 2 decimals gives "-0.00", which
    // becomes "0,00".
    if (allZero && out[start] == '-') out.erase(start, 1);
    return true;
}

QString formatGeneral(double value) {
    if (!std::isfinite(value)) return nonFinite(value);
    // Zero, including -0.0, is returned as "0".
    if (value == 0.0) return QStringLiteral("0");
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (ec != std::errc()) return nonFinite(value);
    const std::string s(buf, end);
    const auto epos = s.find('e');
    if (epos == std::string::npos) return withComma(s);
    std::string mant = s.substr(0, epos);
    int e = 0;
    const char* expText = s.c_str() + epos + 1;
    if (*expText == '+') ++expText;
    std::from_chars(expText, s.c_str() + s.size(), e);
    // The exponent is written without a plus sign or leading zeros: "1.5e+20" becomes "1,5E20" and
    // "1e-07" becomes "1E-7".
    std::string out = mant + "E" + (e < 0 ? "-" : "") + std::to_string(std::abs(e));
    return withComma(out);
}

QString formatRoundTrip(double value) {
    if (!std::isfinite(value)) return nonFinite(value);
    if (value == 0.0) return QStringLiteral("0");
    // Room for the longest fixed form of a double (about 330 characters for 5E-324).
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    // If the fixed form does not fit the buffer, the general form is used.
    if (ec != std::errc()) return formatGeneral(value);
    return withComma(std::string(buf, end));
}

bool tryParseDouble(const QString& text, QChar decimalMark, double& out) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    std::string s;
    s.reserve(static_cast<std::size_t>(t.size()));
    qsizetype i = 0;
    // from_chars takes a '-' but no '+'.
    if (t.at(i) == '-') s += '-';
    // The sign is dropped from the input, and only '-' is passed on: "+3,5" with a comma mark
    // becomes "3.5".
    if (t.at(i) == '+' || t.at(i) == '-') ++i;
    bool digits = false, mark = false;
    for (; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            s += static_cast<char>(c.unicode());
            digits = true;
        } else if (c == decimalMark && !mark) {
            s += '.';
            mark = true;
        } else {
            break;
        }
    }
    // A sign or a mark alone, with no digit, fails.
    if (!digits) return false;
    if (i < t.size() && (t.at(i) == 'e' || t.at(i) == 'E')) {
        s += 'e';
        ++i;
        if (i < t.size() && (t.at(i) == '+' || t.at(i) == '-')) s += static_cast<char>(t.at(i++).unicode());
        bool expDigits = false;
        for (; i < t.size() && t.at(i).unicode() >= '0' && t.at(i).unicode() <= '9'; ++i) {
            s += static_cast<char>(t.at(i).unicode());
            expDigits = true;
        }
        // An exponent needs digits, so "1e" and "1e+" fail.
        if (!expDigits) return false;
    }
    if (i != t.size()) return false;
    // from_chars, not strtod: strtod takes the decimal mark of the process locale.
    double v = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Out-of-range input makes from_chars report an error, so overflow fails instead of giving
    // infinity.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool tryParseInt(const QString& text, int& out) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    qsizetype i = 0;
    bool negative = false;
    if (t.at(0) == '+' || t.at(0) == '-') {
        negative = t.at(0) == '-';
        ++i;
    }
    int base = 10;
    // "$FF" and "0xff" both give 255, and "-$10" gives -16.
    if (i < t.size() && t.at(i) == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t.at(i) == '0' && (t.at(i + 1) == 'x' || t.at(i + 1) == 'X')) {
        base = 16;
        i += 2;
    }
    // A sign or a prefix with nothing after it fails.
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        // Only ASCII digits count, since digitValue also knows other scripts; hex letters may be
        // in either case.
        const int d = QChar(t.at(i)).digitValue() >= 0 && t.at(i).unicode() < 128
                          ? t.at(i).digitValue()
                          : (base == 16 && t.at(i).toLower() >= 'a' && t.at(i).toLower() <= 'f'
                                 ? t.at(i).toLower().unicode() - 'a' + 10
                                 : -1);
        if (d < 0 || d >= base) return false;
        v = v * base + d;
        if (v > 0x80000000LL) return false;
    }
    if (negative) v = -v;
    if (v > 0x7FFFFFFFLL || v < -0x80000000LL) return false;
    out = static_cast<int>(v);
    return true;
}

int toIntDef(const QString& text, int fallback) {
    int v = 0;
    // Any text that cannot be parsed, including empty text, gives the fallback.
    return tryParseInt(text, v) ? v : fallback;
}

}  // namespace karstell
