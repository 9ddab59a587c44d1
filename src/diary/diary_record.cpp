/*
 * Converts a day record between its in-memory array of 253 doubles and the little-endian bytes of
 * the diary file. It reads the date, the lock mark and the value sum either from a decoded record
 * or straight from raw bytes. The byte-level variants decode each 8-byte value with
 * qFromLittleEndian, so they give the same result as fromBytes followed by the member version.
 */
#include "diary/diary_record.h"

#include <QSysInfo>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace karstell {

// Values that are not finite, are negative or are at least 65536 become 0. The rest are truncated
// toward zero, so 12.9 gives 12 and 65535.99 gives 65535.
int truncateDateField(double value) {
    if (!std::isfinite(value) || value < 0.0 || value >= 65536.0) return 0;
    return static_cast<int>(value);
}

void DiaryRecord::toBytes(unsigned char* out) const {
    // On a little-endian host the array already has the file's layout and is copied whole;
    // otherwise the bit pattern of each double is swapped on its own.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        std::memcpy(out, values_.data(), data32::kRecordSize);  // the file's own byte order
        return;
    }
    for (int i = 0; i < data32::kValueCount; ++i) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &values_[static_cast<std::size_t>(i)], 8);
        qToLittleEndian(bits, out + static_cast<std::size_t>(i) * 8);
    }
}

DiaryRecord DiaryRecord::fromBytes(const unsigned char* in) {
    // The Unfilled constructor skips the blank fill, because every byte is overwritten below.
    DiaryRecord r{Unfilled{}};
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        std::memcpy(r.values_.data(), in, data32::kRecordSize);
        return r;
    }
    for (int i = 0; i < data32::kValueCount; ++i) {
        const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(in + static_cast<std::size_t>(i) * 8);
        std::memcpy(&r.values_[static_cast<std::size_t>(i)], &bits, 8);
    }
    return r;
}

void DiaryRecord::storedDate(int& day, int& month, int& year) const {
    day = truncateDateField((*this)[data32::kDayIndex]);
    month = truncateDateField((*this)[data32::kMonthIndex]);
    year = truncateDateField((*this)[data32::kYearIndex]);
}

void DiaryRecord::storedDate(const unsigned char* bytes, int& day, int& month, int& year) {
    const auto field = [bytes](int index) {
        const std::uint64_t bits =
            qFromLittleEndian<std::uint64_t>(bytes + static_cast<std::size_t>(index - 1) * sizeof(double));
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return truncateDateField(value);
    };
    day = field(data32::kDayIndex);
    month = field(data32::kMonthIndex);
    year = field(data32::kYearIndex);
}

bool DiaryRecord::date(const unsigned char* bytes, TDateTime& out) {
    int d = 0, m = 0, y = 0;
    storedDate(bytes, d, m, y);
    return tryEncodeDate(y, m, d, out);
}

bool DiaryRecord::date(TDateTime& out) const {
    int d = 0, m = 0, y = 0;
    storedDate(d, m, y);
    return tryEncodeDate(y, m, d, out);
}

void DiaryRecord::setDate(int day, int month, int year) {
    (*this)[data32::kDayIndex] = day;
    (*this)[data32::kMonthIndex] = month;
    (*this)[data32::kYearIndex] = year;
}

bool DiaryRecord::isLocked() const {
    const double v = (*this)[data32::kLockIndex];
    // A value that is not finite, or whose magnitude is 2e9 or more, counts as unlocked before any
    // conversion to an integer. Otherwise the fraction is dropped before the comparison with the
    // lock value.
    return std::isfinite(v) && std::fabs(v) < 2e9 && static_cast<long long>(v) == data32::kLockValue;
}

double DiaryRecord::valueSum() const {
    double sum = 0.0;
    for (double v : values_) sum += v;
    return sum;
}

double DiaryRecord::valueSum(const unsigned char* bytes) {
    double sum = 0.0;
    for (std::size_t i = 0; i < data32::kRecordSize; i += sizeof(double)) {
        const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(bytes + i);
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        sum += value;
    }
    return sum;
}

}  // namespace karstell
