// Checks of everything a URL brings: plant numbers, dates, months, years, value indexes.
// Whatever is wrong ends the request with a German message (HTTP 400); nothing from a URL
// is used unchecked, and nothing from it reaches a file path.
#pragma once

#include "base/tdatetime.h"

#include <QString>
#include <QUrlQuery>

#include <optional>
#include <vector>

namespace karstell::web {

inline constexpr int kMaxIndex = 250;       // the parameters and the lock mark
inline constexpr int kMaxPeriodYears = 10;  // the longest period of a plot
inline constexpr int kMinYear = 1900;
inline constexpr int kMaxYear = 2199;

class QueryReader {
public:
    explicit QueryReader(const QUrlQuery& query) : query_(query) {}

    // "anlage": 1..99; `fallback` when absent.
    int plant(int fallback = 1);
    // "yyyy-mm-dd", a real day; `fallback` when absent or empty.
    TDateTime date(const QString& key, TDateTime fallback);
    // "yyyy-mm"; `fallback` (year, month) when absent or empty.
    std::pair<int, int> month(const QString& key, std::pair<int, int> fallback);
    int year(const QString& key, int fallback);
    // "p" (repeated, or numbers separated by commas): indexes 1..250 in the given order
    // without repeats; empty when absent.
    std::vector<int> indexes(const QString& key);
    // One of the allowed words; `allowed.front()` when absent.
    QString choice(const QString& key, const QStringList& allowed);
    QString text(const QString& key) const;

    // Refuses every parameter whose name is not in the list (a mistyped or foreign one).
    void allowOnly(const QStringList& keys);

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    void fail(const QString& message) {
        if (error_.isEmpty()) error_ = message;
    }

private:
    std::optional<QString> single(const QString& key);

    const QUrlQuery& query_;
    QString error_;
};

// "2024-03-05" for links and form fields.
QString isoDate(TDateTime date);
QString isoMonth(int year, int month);
// The same day `years` years later (29 February goes to the 28th).
TDateTime addYears(TDateTime date, int years);

}  // namespace karstell::web
