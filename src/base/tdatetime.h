// Date and time as the diary stores them: a double counting days since 30.12.1899, the
// fraction being the time of day. Calendar arithmetic uses the Gregorian rule for every
// year.
#pragma once

#include <QDate>
#include <QString>

namespace karstell {

using TDateTime = double;

bool isLeapYear(int year);
// 28..31 for months 1..12; 0 for anything else (callers decide their own fallback).
int daysInMonthOf(int month, int year);

// Years 1..9999. Returns false (and leaves out untouched) for an impossible date.
bool tryEncodeDate(int year, int month, int day, TDateTime& out);
bool tryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
void decodeDate(TDateTime value, int& year, int& month, int& day);
void decodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
// 1 = Sunday .. 7 = Saturday.
int dayOfWeek(TDateTime value);
// The whole day (time of day cut off), also for dates before 1899.
TDateTime dateOnly(TDateTime value);

// "dd.mm.yyyy"
QString formatDate(TDateTime value);
// The same as ten characters at `out` (no terminator), for day 0..99, month 0..99 and year
// 0..9999.
void formatDateChars(int year, int month, int day, char* out);
// The day as a QDate (date pickers and calendars), and back (whole days).
QDate toQDate(TDateTime value);
TDateTime fromQDate(const QDate& date);
// Pattern letters: yyyy yy m mm d dd h hh n nn s ss zzz; "m"/"mm" right after an hour means
// minutes. Everything else is copied. "yyyy.mm.dd, hh:mm:ss" gives "2024.03.05, 14:07:09".
QString formatDateTime(const QString& pattern, TDateTime value);

// Parses a day in the short date form "dd.mm.yyyy" (separator '.'; one or two digits for
// day and month; a two-digit year lies in 1950..2049). Surrounding blanks are ignored.
bool tryParseDate(const QString& text, TDateTime& out);

// The local wall-clock time as TDateTime.
TDateTime systemNow();

// The calendar as the diary's texts use it.
// 28..31 (Gregorian leap years); 30 for month 0 and months above 12.
int DaysInMonth(int month, int year);
// "Januar".."Dezember"; "??????" for anything else.
QString MonthName(int month);
// Replaces the triple by the following calendar day; an invalid date is left as it is.
void NextDay(int& day, int& month, int& year);

}  // namespace karstell
