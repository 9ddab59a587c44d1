/*
 * Packs and unpacks the fixed-size application header. Each text field is a length byte followed
 * by capacity bytes, and the checksum is the bit pattern of a double stored least significant byte
 * first, so encodeHeader and decodeHeader agree field by field on any host. The marker checks let
 * a reader recognise a header, even from its first few bytes. The length field is read leniently
 * and written as zero-padded digits, and the payload checksum is an exact byte sum compared with a
 * small tolerance.
 */
#include "net/application_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace karstell {
namespace {

// A marker counts only when its length byte equals the field's full capacity and all capacity
// bytes match, so a shorter text never passes.
bool markerAt(const std::uint8_t* header, frame::TextField field, const char* text) {
    if (header[field.offset] != field.capacity) return false;
    return std::memcmp(header + field.offset + 1, text, field.capacity) == 0;
}

}  // namespace

// Text beyond capacity is cut without notice; the rest is zero-filled, so "AB" in a 4-byte field
// gives 2, 'A', 'B', 0, 0 whatever the buffer held.
void writeTextField(std::uint8_t* header, frame::TextField field, std::string_view text) {
    const std::size_t used = std::min(text.size(), field.capacity);
    header[field.offset] = static_cast<std::uint8_t>(used);
    std::memcpy(header + field.offset + 1, text.data(), used);
    std::memset(header + field.offset + 1 + used, 0, field.capacity - used);
}

std::string readTextField(const std::uint8_t* header, frame::TextField field) {
    // Clamping the length byte keeps a damaged header from reading past its field.
    const std::size_t used = std::min<std::size_t>(header[field.offset], field.capacity);
    return std::string(reinterpret_cast<const char*>(header + field.offset + 1), used);
}

// The byte order is fixed by the shifts, not by the host, and readChecksum reverses it bit for
// bit.
void writeChecksum(std::uint8_t* header, double checksum) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &checksum, sizeof bits);
    for (std::size_t i = 0; i < frame::kChecksumSize; ++i) {
        header[frame::kChecksumOffset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

double readChecksum(const std::uint8_t* header) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < frame::kChecksumSize; ++i) {
        bits |= static_cast<std::uint64_t>(header[frame::kChecksumOffset + i]) << (8 * i);
    }
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// out must hold frame::kHeaderSize bytes; fields are written in layout order.
void encodeHeader(const ApplicationHeader& header, std::uint8_t* out) {
    writeTextField(out, frame::kStartMarker, header.startMarker);
    writeTextField(out, frame::kPlant, header.plant);
    writeTextField(out, frame::kDate, header.date);
    writeTextField(out, frame::kCommand, header.command);
    writeTextField(out, frame::kStatus, header.status);
    writeTextField(out, frame::kLength, header.length);
    writeTextField(out, frame::kName, header.name);
    writeChecksum(out, header.checksum);
    writeTextField(out, frame::kEndMarker, header.endMarker);
}

HeaderBytes encodeHeader(const ApplicationHeader& header) {
    // Zero-initialised, so any byte outside the fields stays 0.
    HeaderBytes bytes{};
    encodeHeader(header, bytes.data());
    return bytes;
}

// Nothing is checked here, not even the markers; hasStartMarker and hasEndMarker do that.
ApplicationHeader decodeHeader(const std::uint8_t* in) {
    ApplicationHeader h;
    h.startMarker = readTextField(in, frame::kStartMarker);
    h.plant = readTextField(in, frame::kPlant);
    h.date = readTextField(in, frame::kDate);
    h.command = readTextField(in, frame::kCommand);
    h.status = readTextField(in, frame::kStatus);
    h.length = readTextField(in, frame::kLength);
    h.name = readTextField(in, frame::kName);
    h.checksum = readChecksum(in);
    h.endMarker = readTextField(in, frame::kEndMarker);
    return h;
}

bool hasStartMarker(const std::uint8_t* header) {
    return markerAt(header, frame::kStartMarker, frame::kStartMarkerText);
}

bool hasEndMarker(const std::uint8_t* header) { return markerAt(header, frame::kEndMarker, frame::kEndMarkerText); }

// Only the first min(n, marker size) bytes are compared against the capacity byte plus marker
// text, so a single byte matches when it equals the capacity; n of 0 never matches.
bool beginsLikeHeader(const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return false;
    std::uint8_t marker[frame::kMarkerBytes];
    marker[0] = static_cast<std::uint8_t>(frame::kStartMarker.capacity);
    std::memcpy(marker + 1, frame::kStartMarkerText, frame::kStartMarker.capacity);
    return std::memcmp(bytes, marker, std::min(n, frame::kMarkerBytes)) == 0;
}

// Only leading blanks are skipped: "  -12" gives -12, while "12 ", "+" and "" give 0. The limit is
// tested after each digit, so "2147483648" gives 0 before any overflow.
std::int64_t parseDataLength(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return 0;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) return 0;
    }
    return negative ? -value : value;
}

// Digits are filled in from the right over a field of zeros: 305 becomes "00000305" and a negative
// length becomes all zeros.
std::string formatDataLength(std::int64_t length) {
    length = std::clamp<std::int64_t>(length, 0, frame::kMaxLengthField);
    std::string text(frame::kLength.capacity, '0');
    for (std::size_t i = text.size(); i-- > 0 && length > 0;) {
        text[i] = static_cast<char>('0' + length % 10);
        length /= 10;
    }
    return text;
}

double byteSum(const std::uint8_t* data, std::size_t size) {
    // An integer sum is exact and converts to the same double the running double sum
    // would give (every partial sum stays far below 2^53).
    std::uint64_t sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // A month read carries 60 KB: sixteen bytes at a time. The sum of absolute differences
    // to zero adds each half of a block into a 64-bit lane.
    const __m128i zero = _mm_setzero_si128();
    const auto block = [data, zero](std::size_t at) {
        return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), zero);
    };
    // Four blocks per turn into two sums, so that the additions need not wait for each other.
    __m128i a = zero, b = zero;
    // size - i cannot wrap, because i only grows while at least 64 or 16 bytes remain.
    for (; size - i >= 64; i += 64) {
        a = _mm_add_epi64(a, _mm_add_epi64(block(i), block(i + 16)));
        b = _mm_add_epi64(b, _mm_add_epi64(block(i + 32), block(i + 48)));
    }
    for (; size - i >= 16; i += 16) a = _mm_add_epi64(a, block(i));
    const __m128i lanes = _mm_add_epi64(a, b);
    // Adds the two 64-bit lanes; the scalar loop then takes the remaining 0..15 bytes, or every
    // byte without SSE2.
    sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
#endif
    for (; i < size; ++i) sum += data[i];
    return static_cast<double>(sum);
}

// A NaN on either side makes the comparison false, so it is never accepted.
bool checksumAccepted(double computed, double received) {
    return std::fabs(computed - received) <= frame::kChecksumTolerance;
}

}  // namespace karstell
