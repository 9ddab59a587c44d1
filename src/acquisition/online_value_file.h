// The files the process-data bridge drops into an online directory: "<YYYYMMDD>.TGO" with
// index/value line pairs. Plain parsing only; the poll that renames, reads and deletes them
// is OnlineAcquisition; the formats are described in the README.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace karstell {

// Name of the file a value file is renamed to while it is read.
inline constexpr char kOnlineTempFileName[] = "ONLINE.$$$";
// The pre-set value of an empty value line (the no-value marker).
inline constexpr char kMissingOnlineValue[] = "-999.0";

// The date a value file's name carries. A part that is not a decimal number gives 1970
// (year) or 0 (month, day); whether the day exists is decided by the diary lookup.
struct OnlineFileDate {
    int year = 1970;
    int month = 0;
    int day = 0;
    bool plausible() const { return year >= 1999 && month >= 1 && day >= 1; }
};

// "20240315.TGO" -> 2024, 3, 15. The extension is cut at the first '.', then characters
// 1-4 are the year, 5-6 the month and 7-8 the day; anything after them is ignored.
OnlineFileDate parseOnlineFileDate(const QString& fileName);

// True for the names the poll looks at: "*.TGO" without regard to case.
bool isOnlineValueFileName(const QString& fileName);

// A value as the bridge and the channel-data program write it: '.' and ',' are both taken
// as the decimal mark, so a value must not carry thousands separators ("1.234,5" fails).
// Blanks around the number are allowed; an empty text fails (callers pre-set it), and so
// does a value the diary cannot hold (10^12 and more in magnitude).
bool parseExchangeValue(const QString& text, double& out);

}  // namespace karstell
