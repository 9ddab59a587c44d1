/*
 * Implements the day-count date value: the integer part counts days from 1899-12-30, and the
 * fraction is the time of day. Dates convert through a count of days since 0001-01-01 in the
 * proleptic Gregorian calendar, shifted by kEpochOffset. Times convert through milliseconds of the
 * day. formatDateTime interprets a case-insensitive letter pattern, and formatDate is its fast
 * path for dd.mm.yyyy. Parsing, the QDate converters and the calendar helpers all build on the
 * same encode and decode pair.
 */
#include "base/tdatetime.h"

#include <QDateTime>

#include <cmath>

namespace karstell {
namespace {

// Days from 0001-01-01 (proleptic Gregorian) to 1899-12-30.
constexpr long long kEpochOffset = 693593;

long long daysFromCivil(int y, int m, int d) {
    // Days since 0001-01-01 for a valid Gregorian date.
    long long days = 0;
    const long long yy = y - 1;
    // Counts the days of all full years before y: y = 2001 gives yy = 2000 and 2000*365 + 500 - 20
    // + 5 = 730485, which encodes 2001-01-01 as 36892.
    days = yy * 365 + yy / 4 - yy / 100 + yy / 400;
    static constexpr int kCum[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    // kCum holds the days before each month in a common year. The leap day is added only from
    // March on.
    days += kCum[m - 1];
    if (m > 2 && isLeapYear(y)) days += 1;
    days += d - 1;
    return days;
}

void civilFromDays(long long n, int& y, int& m, int& d) {
    // n = days since 0001-01-01.
    long long z = n;
    // 146097 days make 400 years, 36524 a century and 1461 four years. The last day of a 400-year
    // cycle would give n100 = 4, and the last day of a four-year cycle would give n1 = 4. Both are
    // capped at 3 so that day stays in the final leap year.
    const long long n400 = z / 146097;
    z %= 146097;
    long long n100 = z / 36524;
    if (n100 == 4) n100 = 3;
    z -= n100 * 36524;
    const long long n4 = z / 1461;
    z %= 1461;
    long long n1 = z / 365;
    if (n1 == 4) n1 = 3;
    z -= n1 * 365;
    y = static_cast<int>(n400 * 400 + n100 * 100 + n4 * 4 + n1 + 1);
    m = 1;
    // z is now the day of the year counted from 0. Month lengths are subtracted until z falls
    // inside one.
    while (true) {
        const int dim = daysInMonthOf(m, y);
        if (z < dim) break;
        z -= dim;
        ++m;
    }
    d = static_cast<int>(z) + 1;
}

// The number with at least `width` digits (zeros in front), as QString::number and
// rightJustified give it; without the temporary strings for the common case.
void appendNumber(QString& out, int value, int width) {
    // Negative values use QString::number and rightJustified, since the digit loop below handles
    // only non-negative values.
    if (value < 0) {
        out += QString::number(value).rightJustified(width, u'0');
        return;
    }
    // Twelve slots hold the digits of any non-negative int. They are collected lowest first and
    // appended in reverse.
    char16_t digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int k = n; k < width; ++k) out += u'0';
    while (n > 0) out += QChar(digits[--n]);
}

// Pattern letters compare regardless of case; ASCII without the Unicode tables.
QChar lowered(QChar c) {
    const char16_t u = c.unicode();
    // ASCII capitals are lowered by adding 32, so 'Y' and 'y' are the same pattern letter.
    if (u < 0x80) return QChar(u >= u'A' && u <= u'Z' ? static_cast<char16_t>(u + 32) : u);
    return c.toLower();
}

}  // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonthOf(int month, int year) {
    switch (month) {
        case 1:
        case 3:
        case 5:
        case 7:
        case 8:
        case 10:
        case 12:
            return 31;
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            return isLeapYear(year) ? 29 : 28;
        default:
            return 0;
    }
}

bool tryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    if (day < 1 || day > daysInMonthOf(month, year)) return false;
    out = static_cast<double>(daysFromCivil(year, month, day) - kEpochOffset);
    return true;
}

bool tryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999) {
        return false;
    }
    // The time is a fraction of a day: 12:00:00.000 gives 43200000 / 86400000 = 0.5.
    out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
    return true;
}

TDateTime dateOnly(TDateTime value) { return std::floor(value); }

void decodeDate(TDateTime value, int& year, int& month, int& day) {
    // floor, not truncation, keeps a negative value with a time part on the earlier day. Values
    // before 0001-01-01 decode to all zeros.
    const long long n = static_cast<long long>(std::floor(value)) + kEpochOffset;
    if (n < 0) {
        year = month = day = 0;
        return;
    }
    civilFromDays(n, year, month, day);
}

void decodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    const double frac = value - std::floor(value);
    // Rounding can reach a full day when the fraction is just below 1. It is held at 23:59:59.999
    // rather than rolling into a day the date part does not show.
    long long ms = std::llround(frac * 86400000.0);
    if (ms >= 86400000) ms = 86399999;
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

int dayOfWeek(TDateTime value) {
    // 30.12.1899 was a Saturday (7).
    const long long n = static_cast<long long>(std::floor(value));
    // Day 0 is a Saturday: (0 + 6) % 7 = 6, plus 1 gives 7. Negative remainders are lifted into
    // 0..6.
    long long r = (n + 6) % 7;  // 0 = Sunday
    if (r < 0) r += 7;
    return static_cast<int>(r) + 1;
}

void formatDateChars(int year, int month, int day, char* out) {
    const auto put = [&out](int v, int width) {
        // Writes digits right to left into a fixed width, so a value wider than its field keeps
        // only its lowest digits.
        for (int i = width - 1; i >= 0; --i, v /= 10) out[i] = static_cast<char>('0' + v % 10);
        out += width;
    };
    put(day, 2);
    *out++ = '.';
    put(month, 2);
    *out++ = '.';
    put(year, 4);
}

QString formatDate(TDateTime value) {
    int y = 0, m = 0, d = 0;
    decodeDate(value, y, m, d);
    // Every reply carries a date: the common case without the pattern machinery.
    if (d < 0 || d > 99 || m < 0 || m > 99 || y < 0 || y > 9999) {
        return formatDateTime(QStringLiteral("dd.mm.yyyy"), value);
    }
    char text[10];
    formatDateChars(y, m, d, text);
    // Exactly ten characters: dd.mm.yyyy.
    return QString::fromLatin1(text, 10);
}

QString formatDateTime(const QString& pattern, TDateTime value) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    decodeDate(value, y, mo, d);
    decodeTime(value, h, mi, s, ms);
    QString out;
    out.reserve(pattern.size() + 4);
    bool afterHour = false;
    const qsizetype size = pattern.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = lowered(pattern.at(i));
        qsizetype n = 1;
        while (i + n < size && lowered(pattern.at(i + n)) == c) ++n;
        if (c == u'y') {
            n >= 3 ? appendNumber(out, y, 4) : appendNumber(out, y % 100, 2);
        } else if (c == u'm') {
            // An m field after an h field, with only other characters between, means minutes;
            // otherwise it means month. Any m field clears the flag.
            appendNumber(out, afterHour ? mi : mo, n >= 2 ? 2 : 1);
            afterHour = false;
        } else if (c == u'd') {
            appendNumber(out, d, n >= 2 ? 2 : 1);
        } else if (c == u'h') {
            appendNumber(out, h, n >= 2 ? 2 : 1);
            afterHour = true;
        } else if (c == u'n') {
            appendNumber(out, mi, n >= 2 ? 2 : 1);
        } else if (c == u's') {
            appendNumber(out, s, n >= 2 ? 2 : 1);
        } else if (c == u'z') {
            appendNumber(out, ms, n >= 3 ? 3 : 1);
        } else {
            // Other letters and separators are copied as they stand, the whole run at once.
            out += QStringView(pattern).mid(i, n);
        }
        i += n;
    }
    return out;
}

bool tryParseDate(const QString& text, TDateTime& out) {
    // Day, month and year: digits only, two separators, at most 2, 2 and 4 digits.
    int value[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int part = 0;
    for (const QChar c : QStringView(text).trimmed()) {
        if (c == u'.') {
            if (++part > 2) return false;
        } else if (c < u'0' || c > u'9' || ++digits[part] > (part == 2 ? 4 : 2)) {
            return false;
        } else {
            value[part] = value[part] * 10 + (c.unicode() - u'0');
        }
    }
    if (part != 2 || digits[0] == 0 || digits[1] == 0 || digits[2] == 0) return false;
    int year = value[2];
    // One- or two-digit years 0..49 become 2000..2049, and 50..99 become 1950..1999. tryEncodeDate
    // then rejects impossible days such as 31.02.
    if (digits[2] <= 2) year += year < 50 ? 2000 : 1900;
    return tryEncodeDate(year, value[1], value[0], out);
}

TDateTime systemNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    TDateTime day = 0, tod = 0;
    tryEncodeDate(date.year(), date.month(), date.day(), day);
    tryEncodeTime(time.hour(), time.minute(), time.second(), time.msec(), tod);
    return day + tod;
}

int DaysInMonth(int month, int year) {
    const int days = daysInMonthOf(month, year);
    // An invalid month counts as 30 days instead of 0.
    return days == 0 ? 30 : days;
}

QString MonthName(int month) {
    static const char* const kNames[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                         "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    if (month < 1 || month > 12) return QStringLiteral("??????");
    return QString::fromUtf8(kNames[month - 1]);
}

void NextDay(int& day, int& month, int& year) {
    TDateTime d = 0;
    if (!tryEncodeDate(year, month, day, d)) return;
    // An invalid date is left unchanged. Otherwise adding one day lets decodeDate carry into the
    // next month or year.
    decodeDate(d + 1, year, month, day);
}

QDate toQDate(TDateTime value) {
    int y = 0, m = 0, d = 0;
    decodeDate(value, y, m, d);
    // For a value before year 1, decodeDate gives zeros, so the QDate is invalid.
    return QDate(y, m, d);
}

TDateTime fromQDate(const QDate& date) {
    TDateTime out = 0;
    // If the date cannot be encoded, out stays 0, which is 1899-12-30.
    tryEncodeDate(date.year(), date.month(), date.day(), out);
    return out;
}

}  // namespace karstell
