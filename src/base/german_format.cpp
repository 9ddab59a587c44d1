#include "base/german_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace karstell {
namespace {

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
    if (decimals > 18) decimals = 18;
    // The 12 significant digits of the value, then rounding half up on those decimal
    // digits (not on the binary value): 2.675 shows as "2,68".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", kPrecision - 1, std::fabs(value));
    const std::string sci(buf);
    const std::size_t epos = sci.find('e');
    std::string digits;
    for (std::size_t i = 0; i < epos; ++i) {
        if (sci[i] != '.') digits += sci[i];
    }
    int exponent = std::atoi(sci.c_str() + epos + 1);
    const bool negative = std::signbit(value);
    if (digits.find_first_not_of('0') == std::string::npos) exponent = 0;
    if (exponent >= kPrecision) {
        // Exponent form: d,ddddddddddd E+xx with at least `decimals` (2..4) exponent digits.
        std::string mant = digits.substr(0, 1) + "." + digits.substr(1);
        const int expDigits = std::min(std::max(decimals, 2), 4);
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "E%c%0*d", exponent < 0 ? '-' : '+', expDigits, std::abs(exponent));
        return withComma((negative ? "-" : "") + mant + ebuf);
    }
    // Digit i has the place value 10^(exponent - i); keep those down to 10^-decimals.
    const int cut = exponent + decimals + 1;
    std::string kept;
    if (cut > 0) {
        kept = digits.substr(0, static_cast<std::size_t>(std::min(cut, kPrecision)));
        if (cut > kPrecision) kept.append(static_cast<std::size_t>(cut - kPrecision), '0');
    }
    const bool roundUp = cut >= 0 && cut < kPrecision && digits[static_cast<std::size_t>(cut)] >= '5';
    if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
        if (i >= 0) {
            ++kept[static_cast<std::size_t>(i)];
        } else {
            kept.insert(kept.begin(), '1');
        }
    }
    // `kept` is the value times 10^decimals as an integer.
    if (kept.size() < static_cast<std::size_t>(decimals) + 1) {
        kept.insert(0, static_cast<std::size_t>(decimals) + 1 - kept.size(), '0');
    }
    std::string out = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
    const std::size_t nonZero = out.find_first_not_of('0');
    out = nonZero == std::string::npos ? "0" : out.substr(nonZero);
    if (decimals > 0) out += "." + kept.substr(kept.size() - static_cast<std::size_t>(decimals));
    const bool zero = kept.find_first_not_of('0') == std::string::npos;
    if (negative && !zero) out.insert(out.begin(), '-');
    return withComma(out);
}

QString formatGeneral(double value) {
    if (!std::isfinite(value)) return nonFinite(value);
    if (value == 0.0) return QStringLiteral("0");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    std::string s(buf);
    const auto epos = s.find('e');
    if (epos == std::string::npos) return withComma(s);
    std::string mant = s.substr(0, epos);
    int e = std::atoi(s.c_str() + epos + 1);
    std::string out = mant + "E" + (e < 0 ? "-" : "") + std::to_string(std::abs(e));
    return withComma(out);
}

bool tryParseDouble(const QString& text, QChar decimalMark, double& out) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    std::string s;
    s.reserve(static_cast<std::size_t>(t.size()));
    qsizetype i = 0;
    if (t.at(i) == '+' || t.at(i) == '-') s += static_cast<char>(t.at(i++).unicode());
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
        if (!expDigits) return false;
    }
    if (i != t.size()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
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
    if (i < t.size() && t.at(i) == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t.at(i) == '0' && (t.at(i + 1) == 'x' || t.at(i + 1) == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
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
    return tryParseInt(text, v) ? v : fallback;
}

}  // namespace karstell
