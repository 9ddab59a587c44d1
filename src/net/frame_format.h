// The frame of the workstation protocol: a fixed 93-byte header followed by a data block
// whose length the header announces. This header pins every offset and limit of the frame;
// docs/formats/FRAME.md describes it in prose.
//
// Header layout (no padding, little-endian). Text fields are length-prefixed Windows-1252
// strings: one length byte, then the characters, in a field of fixed capacity; bytes after
// the used length are undefined.
//
//   offset size  field
//    0      5    start marker   "$US$"
//    5      8    plant          "@_ANL1" ... ("@_ANL0" = the server-wide files)
//   13     11    date           "dd.mm.yyyy"
//   24      3    command        two letters
//   27      3    status         "OK" / "NO" (replies only)
//   30      9    data length    decimal digits; replies use exactly 8, zero-padded
//   39     41    name           user name, file name, record number, short text
//   80      8    checksum       IEEE double
//   88      5    end marker     "$VS$"
#pragma once

#include <cstddef>
#include <cstdint>

namespace karstell::frame {

// A text field: offset of its length byte and the number of characters it can hold.
struct TextField {
    std::size_t offset;
    std::size_t capacity;
    constexpr std::size_t end() const { return offset + 1 + capacity; }
};

inline constexpr TextField kStartMarker{0, 4};
inline constexpr TextField kPlant{5, 7};
inline constexpr TextField kDate{13, 10};
inline constexpr TextField kCommand{24, 2};
inline constexpr TextField kStatus{27, 2};
inline constexpr TextField kLength{30, 8};
inline constexpr TextField kName{39, 40};
inline constexpr std::size_t kChecksumOffset = 80;
inline constexpr std::size_t kChecksumSize = 8;
inline constexpr TextField kEndMarker{88, 4};
inline constexpr std::size_t kHeaderSize = 93;

// The fields follow each other without gaps and fill exactly 93 bytes.
static_assert(kStartMarker.end() == kPlant.offset);
static_assert(kPlant.end() == kDate.offset);
static_assert(kDate.end() == kCommand.offset);
static_assert(kCommand.end() == kStatus.offset);
static_assert(kStatus.end() == kLength.offset);
static_assert(kLength.end() == kName.offset);
static_assert(kName.end() == kChecksumOffset);
static_assert(kChecksumOffset + kChecksumSize == kEndMarker.offset);
static_assert(kEndMarker.end() == kHeaderSize);

inline constexpr char kStartMarkerText[] = "$US$";
inline constexpr char kEndMarkerText[] = "$VS$";
// Markers are compared as five bytes: the length byte 4 and the four characters.
inline constexpr std::size_t kMarkerBytes = 5;
static_assert(sizeof(kStartMarkerText) - 1 == kStartMarker.capacity);
static_assert(sizeof(kEndMarkerText) - 1 == kEndMarker.capacity);

// The receive buffer of a connection: the data block of one request must fit into it.
inline constexpr std::int32_t kMaxRequestData = 50000;
// One read from a connection takes at most this many bytes.
inline constexpr std::size_t kReadChunk = 5000;
// A status reply carries at most this many data bytes.
inline constexpr std::int32_t kMaxStatusReplyData = 907;
// The largest length an 8-digit length field can announce.
inline constexpr std::int64_t kMaxLengthField = 99999999;
// A received checksum is accepted within this distance of the computed sum.
inline constexpr double kChecksumTolerance = 0.0001;

}  // namespace karstell::frame
