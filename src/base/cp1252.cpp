/*
 * Converts between Unicode text and Windows-1252 bytes. Bytes 0x80..0x9F go through the 32-entry
 * table and every other byte is its own code point. Encoding works one character at a time through
 * unicodeToCp1252, while decoding looks the table up inline. splitLines makes all line ends the
 * same before splitting, and splitTextLines decodes and then splits.
 */
#include "base/cp1252.h"

#include <array>

namespace karstell {
namespace {

// 0x80..0x9F; everything else maps to the same code point (Latin-1).
constexpr std::array<char16_t, 32> kHighTable = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char unicodeToCp1252(char16_t c) {
    // These ranges are their own byte; any other character is searched in the table, and a match
    // at index i becomes byte 0x80 + i.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < kHighTable.size(); ++i) {
        if (kHighTable[i] == c) return static_cast<char>(0x80 + i);
    }
    // Found neither in the direct ranges nor in the table, so the code page cannot hold it.
    return '?';
}

}  // namespace

char16_t cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighTable[byte - 0x80];
    return byte;
}

qsizetype toCp1252(QStringView text, char* out) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        // A valid pair counts as one character and gives one '?', so the output never exceeds
        // text.size() bytes; a lone surrogate reaches unicodeToCp1252 and also becomes '?'.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;  // one character outside the BMP: one '?'
            out[n++] = '?';
            continue;
        }
        out[n++] = unicodeToCp1252(ch.unicode());
    }
    return n;
}

QByteArray toCp1252(const QString& text) {
    // One byte per UTF-16 unit is the upper bound; truncate drops the room a surrogate pair left
    // unused.
    QByteArray out(text.size(), Qt::Uninitialized);
    out.truncate(toCp1252(QStringView(text), out.data()));
    return out;
}

QString fromCp1252(std::string_view bytes) {
    // Each byte decodes to exactly one BMP character, so the output has as many units as there are
    // bytes.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* dst = out.data();
    // Every request's header passes here: the table look-up inline.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        dst[i] = QChar(byte >= 0x80 && byte <= 0x9F ? kHighTable[byte - 0x80] : char16_t{byte});
    }
    return out;
}

QString fromCp1252(const QByteArray& bytes) {
    return fromCp1252(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QStringList splitLines(const QString& text) {
    if (text.isEmpty()) return {};
    QString t = text;
    // CR LF is replaced first so it becomes one LF, not two line ends; "a\r\nb\r" turns into
    // "a\nb\n" and yields ["a", "b"].
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace('\r', '\n');
    // Only one final break is dropped: "a\n\n" yields ["a", ""].
    if (t.endsWith('\n')) t.chop(1);
    return t.split('\n');
}

QStringList splitTextLines(const QByteArray& content) { return splitLines(fromCp1252(content)); }

}  // namespace karstell
