// DATA32.TGB: one plant's diary, a headerless sequence of 2024-byte day records. Record 0
// is the diary's first day; record n is the day n days later, without gaps. A record is
// 253 little-endian IEEE doubles: values 1..249 are the plant's parameters, 250 the lock
// flag, 251..253 day, month and year. See docs/formats/DATA32.md.
#pragma once

#include <cstddef>

namespace karstell::data32 {

inline constexpr int kValueCount = 253;
inline constexpr int kParameterCount = 249;
inline constexpr std::size_t kRecordSize = 2024;
inline constexpr int kLockIndex = 250;
inline constexpr int kDayIndex = 251;
inline constexpr int kMonthIndex = 252;
inline constexpr int kYearIndex = 253;
// Value 250 truncated to an integer equal to this marks a locked day.
inline constexpr int kLockValue = 999999;
inline constexpr double kNoValue = -999.0;
// A diary addresses records with an unsigned 16-bit number.
inline constexpr int kMaxRecords = 65536;

static_assert(kRecordSize == kValueCount * sizeof(double));
static_assert(sizeof(double) == 8);

// Offset of value `index` (1-based) inside a record.
constexpr std::size_t valueOffset(int index) { return static_cast<std::size_t>(index - 1) * 8; }
static_assert(valueOffset(kLockIndex) == 1992);
static_assert(valueOffset(kYearIndex) == 2016);

// Values 1..250 the diary may hold: finite and below 10^12 in magnitude. Anything else
// (NaN, infinity, huge numbers) makes the day's checksum useless for every workstation.
inline constexpr double kValueLimit = 1e12;
constexpr bool isStorableValue(double v) { return v == v && v > -kValueLimit && v < kValueLimit; }

// "No value" is judged on the open interval around -999, never by exact comparison.
constexpr bool isNoValue(double v) { return v > -999.01 && v < -998.99; }

}  // namespace karstell::data32
