/*
 * Checks the Windows-1252 conversion in both directions: byte-by-byte mapping through
 * cp1252ToUnicode, whole-array decoding through fromCp1252, encoding through toCp1252 with '?' for
 * characters the code page lacks, and splitting raw text into lines on any of the three
 * line-ending styles.
 */
#include "base/cp1252.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

// The bytes whose meaning differs from Latin-1, and the five undefined ones.
TEST(Cp1252, TheUpperHalfMapsAsWindowsDoes) {
    const struct {
        unsigned char byte;
        char16_t unicode;
    } cases[] = {
        {0x80, u'€'}, {0x81, 0x0081}, {0x82, u'‚'},   {0x83, u'ƒ'}, {0x84, u'„'},   {0x85, u'…'}, {0x86, u'†'},
        {0x87, u'‡'}, {0x88, u'ˆ'},   {0x89, u'‰'},   {0x8A, u'Š'}, {0x8B, u'‹'},   {0x8C, u'Œ'}, {0x8D, 0x008D},
        {0x8E, u'Ž'}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x91, u'‘'}, {0x92, u'’'},   {0x93, u'“'}, {0x94, u'”'},
        {0x95, u'•'}, {0x96, u'–'},   {0x97, u'—'},   {0x98, u'˜'}, {0x99, u'™'},   {0x9A, u'š'}, {0x9B, u'›'},
        {0x9C, u'œ'}, {0x9D, 0x009D}, {0x9E, u'ž'},   {0x9F, u'Ÿ'}, {0xA0, 0x00A0}, {0xC4, u'Ä'}, {0xD6, u'Ö'},
        {0xDC, u'Ü'}, {0xDF, u'ß'},   {0xE4, u'ä'},   {0xF6, u'ö'}, {0xFC, u'ü'},   {0xFF, u'ÿ'}, {0x00, 0x0000},
        {0x41, u'A'}, {0x7F, 0x007F},
    };
    for (const auto& c : cases) {
        // Each case is checked three ways: the per-byte function, a one-byte decode, and the
        // encode back, so even a byte with no assigned character must decode to exactly one code
        // point.
        EXPECT_EQ(cp1252ToUnicode(c.byte), c.unicode) << int(c.byte);
        const QByteArray one(1, static_cast<char>(c.byte));
        const QString text = fromCp1252(one);
        // ASSERT rather than EXPECT, because text.at(0) below would be out of range on an empty
        // result.
        ASSERT_EQ(text.size(), 1);
        EXPECT_EQ(text.at(0).unicode(), c.unicode) << int(c.byte);
        // Every byte survives the way back, the undefined ones included.
        EXPECT_EQ(toCp1252(text), one) << int(c.byte);
    }
}

TEST(Cp1252, CharactersTheCodePageCannotHoldBecomeQuestionMarks) {
    EXPECT_EQ(toCp1252(QString::fromUtf8("Zulauf m³/h – 5 €")), QByteArray("Zulauf m\xB3/h \x96 5 \x80"));
    // Each unrepresentable character becomes one '?', so the two-character word gives two.
    EXPECT_EQ(toCp1252(QString::fromUtf8("Ω ∑ 日本")), QByteArray("? ? ??"));
    // A character outside the basic plane is one '?', not two.
    EXPECT_EQ(toCp1252(QString::fromUtf8("a\U0001F600b")), QByteArray("a?b"));
}

TEST(Cp1252, LinesEndAtCrLfLfOrCr) {
    const struct {
        QByteArray content;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\r\n", {""}},
    };
    // The last line needs no terminator, a trailing terminator adds no empty line, and "\r\n" is
    // one break: "\r\n" alone gives one empty line, while empty input gives none.
    for (const auto& c : cases) EXPECT_EQ(splitTextLines(c.content), c.lines) << c.content.toStdString();
}

}  // namespace
}  // namespace karstell
