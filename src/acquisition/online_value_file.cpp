/*
 * Turns the name of a value file into a date and a value text into a number; the digit check below
 * keeps a part that is not purely decimal from changing the date's defaults.
 */
#include "acquisition/online_value_file.h"

#include "base/cp1252.h"
#include "base/german_format.h"
#include "diary/data32_format.h"

namespace karstell {
namespace {

// A part of the name counts only when it is all decimal digits.
bool decimalPart(const QString& text, int& out) {
    if (text.isEmpty()) return false;
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        value = value * 10 + (c.unicode() - '0');
    }
    out = value;
    return true;
}

}  // namespace

OnlineFileDate parseOnlineFileDate(const QString& fileName) {
    QString stem = fileName;
    const qsizetype dot = stem.indexOf(QLatin1Char('.'));
    // remove(dot, 4) drops the dot and up to three characters after it, so "20240315.TGO" becomes
    // "20240315" and the fixed positions below count from the start of the name.
    if (dot >= 0) stem.remove(dot, 4);
    OnlineFileDate date;
    int value = 0;
    // A stem shorter than a part yields an empty or short slice: empty keeps the default, while
    // "202" would still give year 202, which plausible() then rejects.
    if (decimalPart(stem.mid(0, 4), value)) date.year = value;
    if (decimalPart(stem.mid(4, 2), value)) date.month = value;
    if (decimalPart(stem.mid(6, 2), value)) date.day = value;
    return date;
}

bool isOnlineValueFileName(const QString& fileName) {
    return fileName.size() > 4 && fileName.endsWith(QStringLiteral(".TGO"), Qt::CaseInsensitive);
}

bool parseExchangeValue(const QString& text, double& out) {
    QString normalised = text;
    // After this swap "12.5" and "12,5" both read as 12.5, while "1.234,5" becomes "1,234,5" and
    // fails.
    normalised.replace(QLatin1Char('.'), QLatin1Char(','));
    double value = 0.0;
    if (!tryParseDouble(normalised, QLatin1Char(','), value) || !data32::isStorableValue(value)) return false;
    out = value;
    return true;
}

}  // namespace karstell
