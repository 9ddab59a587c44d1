#include "formula/formula_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace karstell::formula {
namespace {

constexpr int kSignificantDigits = 12;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Digits in front of the point of a value in [1, 1e12); 1 for smaller values.
int integerDigits(double a) {
    int digits = 1;
    double limit = 10.0;
    while (digits < kSignificantDigits && a >= limit) {
        ++digits;
        limit *= 10.0;
    }
    return digits;
}

// Unsigned number with decimal comma and optional exponent; `s` holds no sign.
bool parseUnsigned(std::string_view s, double& out) {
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
        if (!expDigits) return false;
    }
    if (i != s.size()) return false;
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(buf, buf + n, v, std::chars_format::general);
    if (ec != std::errc() || ptr != buf + n || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

bool appendFixedText(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) return false;
    const double a = std::fabs(value);
    if (a >= kTextLimit) return false;
    if (decimals < 0) decimals = 0;
    if (decimals > kSignificantDigits) decimals = kSignificantDigits;
    // Places that still carry significant digits; below 1 all requested places do.
    int places = decimals;
    if (a >= 1.0) places = std::min(decimals, kSignificantDigits - integerDigits(a));
    // Exact ties (the value ends in a 5 right behind the last place, e.g. 1/64 with five
    // places) round away from zero, as the diary's number texts always did; to_chars alone
    // would round them to even. a * 2^(places+1) is an odd integer exactly for such ties.
    const double scaled = std::ldexp(a, places + 1);
    if (scaled < 9007199254740992.0 && scaled == std::floor(scaled) && std::fmod(scaled, 2.0) == 1.0) {
        value = std::nextafter(value, value < 0 ? -HUGE_VAL : HUGE_VAL);
    }
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, places);
    if (ec != std::errc()) return false;
    const std::size_t start = out.size();
    out.append(buf, end);
    if (decimals > 0) {
        if (places == 0) out.push_back('.');
        out.append(static_cast<std::size_t>(decimals - places), '0');
    }
    bool allZero = true;
    for (std::size_t i = start; i < out.size(); ++i) {
        char& c = out[i];
        if (c == '.') c = ',';
        else if (c >= '1' && c <= '9') allZero = false;
    }
    if (allZero && out[start] == '-') out.erase(start, 1);
    return true;
}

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
        if (isDigit(c)) d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0 || d >= base) return false;
        v = v * base + d;
        if (v > 0x80000000LL) return false;
    }
    if (negative) v = -v;
    if (v > 0x7FFFFFFFLL) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace karstell::formula
