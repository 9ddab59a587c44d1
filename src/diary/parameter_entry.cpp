/*
 * Converts between 178-byte XNAM32.TGB records and ParameterEntry by reading and writing each
 * field at its fixed offset through little-endian helpers. The result therefore does not depend on
 * the host's byte order or struct layout. decodeParameterEntry and encodeParameterEntry are the
 * per-record pair; encodeParameterFile lays records end to end. readParameterFile checks the file
 * size before it decodes the records in turn.
 */
#include "diary/parameter_entry.h"

#include <QFile>
#include <bit>
#include <cstring>

#include "base/cp1252.h"

namespace karstell {
namespace {

// The low byte comes first: bytes 0x34 0x12 give 0x1234.
std::uint16_t getLe16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void putLe16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

double getLeDouble(const unsigned char* p) {
    std::uint64_t bits = 0;
    // The loop runs from byte 7 down, so byte 7 ends up most significant; bit_cast then reads
    // those 64 bits as the double.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    return std::bit_cast<double>(bits);
}

void putLeDouble(unsigned char* p, double v) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<unsigned char>(bits & 0xFF);
        bits >>= 8;
    }
}

QString getShortString(const unsigned char* p, std::size_t capacity) {
    std::size_t len = p[0];
    // A length byte larger than the field would otherwise read into the next field: a name length
    // of 200 reads 30 characters.
    if (len > capacity) len = capacity;
    return fromCp1252(QByteArray(reinterpret_cast<const char*>(p + 1), static_cast<qsizetype>(len)));
}

// Returns false when the text had to be cut.
bool putShortString(unsigned char* p, std::size_t capacity, const QString& text) {
    QByteArray bytes = toCp1252(text);
    bool whole = true;
    // The cut is in bytes, which equals characters because each Windows-1252 character is one
    // byte.
    if (static_cast<std::size_t>(bytes.size()) > capacity) {
        bytes.truncate(static_cast<qsizetype>(capacity));
        whole = false;
    }
    // The length byte is written after the cut, so it never exceeds the capacity; bytes after the
    // text stay as the caller left them.
    p[0] = static_cast<unsigned char>(bytes.size());
    std::memcpy(p + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return whole;
}

}  // namespace

ParameterEntry decodeParameterEntry(const unsigned char* in) {
    using namespace xnam32;
    ParameterEntry e;
    e.index = getLe16(in + kIndexOffset);
    e.group = getLe16(in + kGroupOffset);
    e.name = getShortString(in + kNameOffset, kNameCapacity);
    e.unit = getShortString(in + kUnitOffset, kUnitCapacity);
    e.textA = getShortString(in + kTextAOffset, kTextCapacity);
    e.textB = getShortString(in + kTextBOffset, kTextCapacity);
    e.textC = getShortString(in + kTextCOffset, kTextCapacity);
    e.numberA = getLeDouble(in + kNumberAOffset);
    e.numberB = getLeDouble(in + kNumberBOffset);
    e.numberC = getLeDouble(in + kNumberCOffset);
    e.numberD = getLeDouble(in + kNumberDOffset);
    e.keepByte = in[kKeepOffset];
    e.attribute = in[kAttributeOffset];
    e.origin = in[kOriginOffset];
    e.formula = getShortString(in + kFormulaOffset, kFormulaCapacity);
    return e;
}

bool encodeParameterEntry(const ParameterEntry& e, unsigned char* out) {
    using namespace xnam32;
    // After this zeroing, the unread bytes, the padding, the bytes between the one-byte fields and
    // the text tails are all 0.
    std::memset(out, 0, kEntrySize);
    // The range is checked before the casts, because a cast keeps only the low 16 bits: index
    // 65536 would be stored as 0, so the result becomes false.
    bool whole = e.index >= 0 && e.index <= 0xFFFF && e.group >= 0 && e.group <= 0xFFFF;
    putLe16(out + kIndexOffset, static_cast<std::uint16_t>(e.index));
    putLe16(out + kGroupOffset, static_cast<std::uint16_t>(e.group));
    whole &= putShortString(out + kNameOffset, kNameCapacity, e.name);
    whole &= putShortString(out + kUnitOffset, kUnitCapacity, e.unit);
    whole &= putShortString(out + kTextAOffset, kTextCapacity, e.textA);
    whole &= putShortString(out + kTextBOffset, kTextCapacity, e.textB);
    whole &= putShortString(out + kTextCOffset, kTextCapacity, e.textC);
    putLeDouble(out + kNumberAOffset, e.numberA);
    putLeDouble(out + kNumberBOffset, e.numberB);
    putLeDouble(out + kNumberCOffset, e.numberC);
    putLeDouble(out + kNumberDOffset, e.numberD);
    out[kKeepOffset] = e.keepByte;
    out[kAttributeOffset] = e.attribute;
    out[kOriginOffset] = e.origin;
    whole &= putShortString(out + kFormulaOffset, kFormulaCapacity, e.formula);
    return whole;
}

QByteArray encodeParameterFile(const std::vector<ParameterEntry>& entries) {
    // The buffer starts zeroed. The per-entry result is not passed on, so a cut text or an
    // out-of-range number is written as cut with no sign to the caller.
    QByteArray bytes(static_cast<qsizetype>(entries.size() * xnam32::kEntrySize), '\0');
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < entries.size(); ++i) encodeParameterEntry(entries[i], out + i * xnam32::kEntrySize);
    return bytes;
}

bool readParameterFile(const QString& path, std::vector<ParameterEntry>& out, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A short read counts as an error rather than a partial decode.
    if (bytes.size() != file.size()) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    // All checks come before out.clear(), so on any failure `out` keeps what it held before.
    if (bytes.size() % static_cast<qsizetype>(xnam32::kEntrySize) != 0) {
        if (error) {
            *error = QStringLiteral("%1: size %2 is not a multiple of %3 bytes (outdated format)")
                         .arg(path)
                         .arg(bytes.size())
                         .arg(xnam32::kEntrySize);
        }
        return false;
    }
    out.clear();
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    // An empty file passes the size check and returns true with no entries.
    for (qsizetype off = 0; off < bytes.size(); off += static_cast<qsizetype>(xnam32::kEntrySize)) {
        out.push_back(decodeParameterEntry(in + off));
    }
    return true;
}

}  // namespace karstell
