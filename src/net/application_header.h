// Encoding and decoding of the 93-byte ApplicationHeader (layout in frame_format.h) and the
// byte-sum checksum. Qt-free so that the client library, the benchmarks and the frame
// assembler share it. Text fields hold the raw Windows-1252 bytes; converting them to
// Unicode is the caller's business (base/cp1252.h).
#pragma once

#include "net/frame_format.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace karstell {

using HeaderBytes = std::array<std::uint8_t, frame::kHeaderSize>;

struct ApplicationHeader {
    std::string startMarker = frame::kStartMarkerText;
    std::string plant;
    std::string date;
    std::string command;
    std::string status;
    std::string length;  // the data-length field as text
    std::string name;
    double checksum = 0.0;
    std::string endMarker = frame::kEndMarkerText;
};

// Writes all fields. Texts longer than their field are cut to its capacity; bytes after the
// used length are zero.
void encodeHeader(const ApplicationHeader& header, std::uint8_t* out);
HeaderBytes encodeHeader(const ApplicationHeader& header);
// Reads all fields. A length byte above the field's capacity is taken as the capacity.
ApplicationHeader decodeHeader(const std::uint8_t* in);

// One text field on its own (used to patch an echoed header).
void writeTextField(std::uint8_t* header, frame::TextField field, std::string_view text);
std::string readTextField(const std::uint8_t* header, frame::TextField field);
void writeChecksum(std::uint8_t* header, double checksum);
double readChecksum(const std::uint8_t* header);

// True when both markers (length byte 4 plus the characters) are in place.
bool hasStartMarker(const std::uint8_t* header);
bool hasEndMarker(const std::uint8_t* header);
// True when the first `n` bytes could be the beginning of a header: they match the start
// marker as far as they go (n may be below 5).
bool beginsLikeHeader(const std::uint8_t* bytes, std::size_t n);

// The data-length field of a request, read leniently: blanks before the number and a sign
// are allowed; anything that is not a whole number, or does not fit 32 bits, counts as 0.
std::int64_t parseDataLength(std::string_view text);
// Exactly 8 digits, zero-padded ("00002024"). Values outside 0..99999999 are clamped.
std::string formatDataLength(std::int64_t length);

// The byte-sum checksum: all bytes as unsigned 0..255, summed as a double.
double byteSum(const std::uint8_t* data, std::size_t size);
inline double byteSum(std::string_view data) {
    return byteSum(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
}
// |computed - received| <= 0.0001
bool checksumAccepted(double computed, double received);

}  // namespace karstell
