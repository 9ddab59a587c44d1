/*
 * Parses and checks URL query values for the web pages. Each QueryReader getter returns its
 * fallback both when the value is absent and when it is bad; fail keeps only the first error.
 * Callers therefore read all values and check ok() once. Keys that must occur once go through
 * single(), which rejects repeats. Small date helpers for links and form fields sit alongside.
 */
#include "url_params.h"

#include <set>

namespace karstell::web {
namespace {

// Accepts only ASCII 0-9 within the length range, so toInt never sees signs, blanks or other digit
// forms.
bool digitsOnly(const QString& text, int minLength, int maxLength) {
    if (text.size() < minLength || text.size() > maxLength) return false;
    for (QChar c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Caps echoed input at 40 characters plus "...", keeping error messages short.
QString shown(const QString& value) { return value.size() > 40 ? value.left(40) + QStringLiteral("...") : value; }

}  // namespace

std::optional<QString> QueryReader::single(const QString& key) {
    // Collects the decoded values of every occurrence, so "?anlage=1&anlage=2" yields two and
    // fails.
    const QStringList all = query_.allQueryItemValues(key, QUrl::FullyDecoded);
    if (all.isEmpty()) return std::nullopt;
    if (all.size() > 1) {
        fail(QStringLiteral("Der Parameter „%1“ ist mehrfach angegeben.").arg(key));
        return std::nullopt;
    }
    return all.front();
}

void QueryReader::allowOnly(const QStringList& keys) {
    // Stops at the first unknown key; the message names only that one.
    for (const auto& [key, value] : query_.queryItems(QUrl::FullyDecoded)) {
        if (!keys.contains(key)) {
            fail(QStringLiteral("Unbekannter Parameter „%1“.").arg(shown(key)));
            return;
        }
    }
}

// Unchecked: empty when absent, and the first value when repeated.
QString QueryReader::text(const QString& key) const { return query_.queryItemValue(key, QUrl::FullyDecoded); }

int QueryReader::plant(int fallback) {
    const auto value = single(QStringLiteral("anlage"));
    if (!value) return fallback;
    // A length of 1–2 blocks values like "007"; "0" passes the digit check but fails the range.
    if (digitsOnly(*value, 1, 2)) {
        const int n = value->toInt();
        if (n >= 1 && n <= 99) return n;
    }
    fail(QStringLiteral("Ungültige Anlage „%1“: erlaubt sind die Nummern 1 bis 99.").arg(shown(*value)));
    return fallback;
}

TDateTime QueryReader::date(const QString& key, TDateTime fallback) {
    const auto value = single(key);
    // An empty value such as "datum=" counts as absent, not as an error.
    if (!value || value->isEmpty()) return fallback;
    const QStringList parts = value->split('-');
    TDateTime out = 0;
    // "2024-02-30" passes the shape checks, but tryEncodeDate rejects the day, so it fails.
    if (parts.size() == 3 && digitsOnly(parts[0], 4, 4) && digitsOnly(parts[1], 2, 2) && digitsOnly(parts[2], 2, 2)) {
        const int y = parts[0].toInt();
        if (y >= kMinYear && y <= kMaxYear && tryEncodeDate(y, parts[1].toInt(), parts[2].toInt(), out)) return out;
    }
    fail(QStringLiteral("Ungültiges Datum „%1“: erwartet wird ein Tag in der Form JJJJ-MM-TT.").arg(shown(*value)));
    return fallback;
}

std::pair<int, int> QueryReader::month(const QString& key, std::pair<int, int> fallback) {
    const auto value = single(key);
    if (!value || value->isEmpty()) return fallback;
    const QStringList parts = value->split('-');
    if (parts.size() == 2 && digitsOnly(parts[0], 4, 4) && digitsOnly(parts[1], 2, 2)) {
        const int y = parts[0].toInt();
        const int m = parts[1].toInt();
        if (y >= kMinYear && y <= kMaxYear && m >= 1 && m <= 12) return {y, m};
    }
    fail(QStringLiteral("Ungültiger Monat „%1“: erwartet wird JJJJ-MM.").arg(shown(*value)));
    return fallback;
}

int QueryReader::year(const QString& key, int fallback) {
    const auto value = single(key);
    if (!value || value->isEmpty()) return fallback;
    if (digitsOnly(*value, 4, 4)) {
        const int y = value->toInt();
        if (y >= kMinYear && y <= kMaxYear) return y;
    }
    fail(QStringLiteral("Ungültiges Jahr „%1“.").arg(shown(*value)));
    return fallback;
}

std::vector<int> QueryReader::indexes(const QString& key) {
    std::vector<int> out;
    std::set<int> seen;
    for (const QString& value : query_.allQueryItemValues(key, QUrl::FullyDecoded)) {
        // Empty pieces are skipped and the rest trimmed, so "p=3,,5," gives 3 and 5.
        for (const QString& part : value.split(',', Qt::SkipEmptyParts)) {
            const QString t = part.trimmed();
            // Anything that is not 1–3 digits becomes 0 and so fails the range check; "251" fails
            // against kMaxIndex.
            const int n = digitsOnly(t, 1, 3) ? t.toInt() : 0;
            if (n < 1 || n > kMaxIndex) {
                fail(QStringLiteral("Ungültiger Index „%1“: erlaubt sind 1 bis %2.").arg(shown(t)).arg(kMaxIndex));
                // One bad piece discards every index collected so far.
                return {};
            }
            // A repeat keeps its first position: "p=5,2,5" gives 5, 2.
            if (seen.insert(n).second) out.push_back(n);
        }
    }
    return out;
}

QString QueryReader::choice(const QString& key, const QStringList& allowed) {
    const auto value = single(key);
    // Relies on a non-empty allowed list, whose front is the default.
    if (!value || value->isEmpty()) return allowed.front();
    if (allowed.contains(*value)) return *value;
    fail(QStringLiteral("Ungültige Auswahl „%1“ für „%2“.").arg(shown(*value), key));
    return allowed.front();
}

QString isoDate(TDateTime date) { return toQDate(date).toString(QStringLiteral("yyyy-MM-dd")); }

QString isoMonth(int year, int month) {
    // Zero-padded: 2024 and 3 give "2024-03".
    return QStringLiteral("%1-%2").arg(year, 4, 10, QChar('0')).arg(month, 2, 10, QChar('0'));
}

TDateTime addYears(TDateTime date, int years) {
    int y = 0, m = 0, d = 0;
    decodeDate(date, y, m, d);
    TDateTime out = date;
    // If the target day does not exist (29 February into a common year), the day before is tried;
    // if that also fails, out keeps the input date.
    if (!tryEncodeDate(y + years, m, d, out)) tryEncodeDate(y + years, m, d - 1, out);
    return out;
}

}  // namespace karstell::web
