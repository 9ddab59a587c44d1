// One day of a plant's diary in memory (see data32_format.h for the file layout).
#pragma once

#include "base/tdatetime.h"
#include "diary/data32_format.h"

#include <array>
#include <cstdint>

namespace karstell {

namespace detail {
constexpr std::array<double, data32::kValueCount> blankRecordValues() {
    std::array<double, data32::kValueCount> v{};
    for (double& x : v) x = data32::kNoValue;
    return v;
}
}  // namespace detail

class DiaryRecord {
public:
    // Every value "no value".
    DiaryRecord() : values_(kBlank) {}

    // Value by 1-based index 1..253. Out-of-range indexes are a programming error; use
    // valid() to test outside input.
    double& operator[](int index) { return values_[static_cast<std::size_t>(index - 1)]; }
    double operator[](int index) const { return values_[static_cast<std::size_t>(index - 1)]; }
    static constexpr bool valid(int index) { return index >= 1 && index <= data32::kValueCount; }

    void fill(double value) { values_.fill(value); }
    const std::array<double, data32::kValueCount>& values() const { return values_; }

    // Little-endian encoding, exactly data32::kRecordSize bytes.
    void toBytes(unsigned char* out) const;
    static DiaryRecord fromBytes(const unsigned char* in);

    // Day/month/year from values 251..253, truncated to integers (0..65535 accepted).
    void storedDate(int& day, int& month, int& year) const;
    // The same from a record's bytes, without decoding the whole record.
    static void storedDate(const unsigned char* bytes, int& day, int& month, int& year);
    static bool date(const unsigned char* bytes, TDateTime& out);
    // Encodes the stored date; false when it is no valid calendar date.
    bool date(TDateTime& out) const;
    void setDate(int day, int month, int year);
    bool isLocked() const;

    // Sum of all 253 values in index order (the checksum of a day-record reply).
    double valueSum() const;
    // The same from a record's bytes.
    static double valueSum(const unsigned char* bytes);

private:
    using Values = std::array<double, data32::kValueCount>;
    static constexpr Values kBlank = detail::blankRecordValues();
    // Left for the caller to fill (fromBytes).
    struct Unfilled {};
    explicit DiaryRecord(Unfilled) {}

    Values values_;
};

// Truncates a stored date field the way the diary readers do (to 0..65535).
int truncateDateField(double value);

}  // namespace karstell
