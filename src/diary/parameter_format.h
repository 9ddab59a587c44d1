// XNAM32.TGB: a plant's parameter definitions, a headerless sequence of 178-byte entries.
// Integers and doubles are little-endian; texts are short strings (one length byte, then
// that many Windows-1252 characters, padded to the field's capacity). Entries are encoded
// and decoded field by field (parameter_entry.cpp), never by copying a struct. See
// docs/formats/XNAM32.md.
#pragma once

#include <cstddef>
#include <cstdint>

namespace karstell::xnam32 {

inline constexpr std::size_t kEntrySize = 178;

// Field offsets and capacities (capacity = characters after the length byte).
inline constexpr std::size_t kIndexOffset = 0;  // uint16: value index in DATA32.TGB
inline constexpr std::size_t kGroupOffset = 2;  // uint16: group 0..50 (0 = no group)
inline constexpr std::size_t kNameOffset = 4;
inline constexpr std::size_t kNameCapacity = 30;
inline constexpr std::size_t kUnitOffset = 35;
inline constexpr std::size_t kUnitCapacity = 8;
inline constexpr std::size_t kTextAOffset = 44;  // text fields A..C: kept for the
inline constexpr std::size_t kTextBOffset = 55;  // parameter program, not used by
inline constexpr std::size_t kTextCOffset = 66;  // the server
inline constexpr std::size_t kTextCapacity = 10;
inline constexpr std::size_t kUnreadOffset = 77;  // 11 bytes nobody reads
inline constexpr std::size_t kUnreadSize = 11;
inline constexpr std::size_t kNumberAOffset = 88;  // doubles A..D, not used by the server
inline constexpr std::size_t kNumberBOffset = 96;
inline constexpr std::size_t kNumberCOffset = 104;
inline constexpr std::size_t kNumberDOffset = 112;
inline constexpr std::size_t kKeepOffset = 120;  // 1 = KeepOnMissing
inline constexpr std::size_t kAttributeOffset = 122;
inline constexpr std::size_t kOriginOffset = 123;  // origin flags, below
inline constexpr std::size_t kFormulaOffset = 126;
inline constexpr std::size_t kFormulaCapacity = 50;
inline constexpr std::size_t kPaddingOffset = 177;

inline constexpr std::uint8_t kOnlineBit = 0x40;
inline constexpr std::uint8_t kImportBit = 0x80;

// Limits the loader applies.
inline constexpr int kMaxParameterIndex = 249;  // higher indexes belong to a newer format
inline constexpr int kMaxEntriesRead = 249;     // entries beyond are never read
inline constexpr int kAnnualFirst = 181;        // the annual report group occupies no
inline constexpr int kAnnualLast = 189;         // position
inline constexpr int kAnnualCount = kAnnualLast - kAnnualFirst + 1;
inline constexpr int kMaxGroup = 50;
inline constexpr int kMaxGroupMembers = 50;

static_assert(kGroupOffset == kIndexOffset + 2);
static_assert(kNameOffset == kGroupOffset + 2);
static_assert(kUnitOffset == kNameOffset + 1 + kNameCapacity);
static_assert(kTextAOffset == kUnitOffset + 1 + kUnitCapacity);
static_assert(kTextBOffset == kTextAOffset + 1 + kTextCapacity);
static_assert(kTextCOffset == kTextBOffset + 1 + kTextCapacity);
static_assert(kUnreadOffset == kTextCOffset + 1 + kTextCapacity);
static_assert(kNumberAOffset == kUnreadOffset + kUnreadSize);
static_assert(kNumberDOffset + 8 == kKeepOffset);
static_assert(kOriginOffset + 3 == kFormulaOffset);
static_assert(kPaddingOffset == kFormulaOffset + 1 + kFormulaCapacity);
static_assert(kPaddingOffset + 1 == kEntrySize);
static_assert(kAnnualCount == 9);

}  // namespace karstell::xnam32
