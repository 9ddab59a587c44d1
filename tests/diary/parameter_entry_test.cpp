/*
 * Checks the fixed 178-byte record used for XNAM32.TGB entries and the CSV reader that produces
 * the same entries. encodeParameterEntry writes fields at fixed offsets, with length-prefixed
 * Windows-1252 texts, and decodeParameterEntry reads them back. readParameterFile accepts only
 * files made of whole records. parseParameterCsv builds entries from semicolon lines and reports
 * the first bad line and field.
 */
#include "diary/parameter_entry.h"

#include <gtest/gtest.h>

#include <array>

#include "diary/parameter_csv.h"
#include "support/test_env.h"

namespace karstell {
namespace {

TEST(ParameterEntry, FieldsLieAtTheirOffsets) {
    ParameterEntry e;
    e.index = 0x0102;
    e.group = 7;
    e.name = QStringLiteral("Zulauf Zählerstand");
    e.unit = QStringLiteral("m³");
    e.numberA = 1.5;
    e.keepByte = 1;
    e.attribute = 3;
    e.origin = xnam32::kOnlineBit | xnam32::kImportBit;
    e.formula = QStringLiteral("D00004");
    std::array<unsigned char, xnam32::kEntrySize> b{};
    ASSERT_TRUE(encodeParameterEntry(e, b.data()));
    // The index is stored little-endian in bytes 0 and 1, so 0x0102 becomes 02 01.
    EXPECT_EQ(b[0], 0x02);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(b[2], 7);
    // The name is a length byte at offset 4 followed by its text from 5. "ä" is the ninth
    // character, hence 4 + 1 + 8.
    EXPECT_EQ(b[4], 18);            // length byte of the name
    EXPECT_EQ(b[4 + 1 + 8], 0xE4);  // "ä" in Windows-1252
    // The unit's length byte is at 35 and its text starts at 36, so "³" lands at 37.
    EXPECT_EQ(b[35], 2);
    EXPECT_EQ(b[37], 0xB3);      // "³"
    EXPECT_EQ(b[88 + 6], 0xF8);  // 1.5 = 3FF8000000000000, little-endian
    EXPECT_EQ(b[88 + 7], 0x3F);
    EXPECT_EQ(b[120], 1);
    EXPECT_EQ(b[122], 3);
    // The online and import bits together make the origin byte 0xC0.
    EXPECT_EQ(b[123], 0xC0);
    // The formula's length byte is at 126 and its text starts at 127.
    EXPECT_EQ(b[126], 6);
    EXPECT_EQ(b[127], 'D');

    const ParameterEntry d = decodeParameterEntry(b.data());
    EXPECT_EQ(d.index, e.index);
    EXPECT_EQ(d.name, e.name);
    EXPECT_EQ(d.unit, e.unit);
    EXPECT_DOUBLE_EQ(d.numberA, 1.5);
    EXPECT_TRUE(d.keepOnMissing());
    EXPECT_TRUE(d.isOnline());
    EXPECT_TRUE(d.isImport());
    EXPECT_EQ(d.formula, e.formula);
}

TEST(ParameterEntry, OverlongTextsAreCut) {
    ParameterEntry e;
    e.name = QString(40, 'x');
    std::array<unsigned char, xnam32::kEntrySize> b{};
    // A 40-character name makes encoding report failure, but the first 30 characters are still
    // written.
    EXPECT_FALSE(encodeParameterEntry(e, b.data()));
    EXPECT_EQ(b[4], 30);
    b[35] = 200;  // a damaged length byte reads no further than the field
    // The unit field holds at most 8 characters, whatever its length byte says.
    EXPECT_EQ(decodeParameterEntry(b.data()).unit.size(), 8);
}

TEST(ParameterEntry, ReadsWholeFilesOnly) {
    test::TestEnv env;
    ParameterEntry a;
    a.index = 1;
    ParameterEntry b;
    b.index = 2;
    test::writeFile(env.path("X.TGB"), encodeParameterFile({a, b}));
    std::vector<ParameterEntry> out;
    QString error;
    ASSERT_TRUE(readParameterFile(env.path("X.TGB"), out, &error));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].index, 2);
    // 179 bytes is one record plus one byte, so the file is refused with an error that names the
    // record size.
    test::writeFile(env.path("Y.TGB"), QByteArray(179, '\0'));
    EXPECT_FALSE(readParameterFile(env.path("Y.TGB"), out, &error));
    EXPECT_TRUE(error.contains("not a multiple of 178")) << error.toStdString();
}

TEST(ParameterCsv, ReadsDefinitionLines) {
    // The byte-order mark, the '#' comment, the header and the empty line yield no entries. Lines
    // may end in CRLF or LF, numbers may carry spaces, and empty online, import and keep fields
    // count as 0.
    const QString text = QStringLiteral(
        "\xFEFF# comment\r\n"
        "index;group;name;unit;online;import;keep;formula\r\n"
        "\r\n"
        "5; 2 ;Zulaufmenge;m³/d;0;;1;D00004\n"
        "24;4;Vergleich;;1;1;0;V00019*-999,0|10,0:1,0/0,0\n"
        "181;0;JB;;;;;\n");
    std::vector<ParameterEntry> out;
    QString error;
    ASSERT_TRUE(parseParameterCsv(text, out, &error)) << error.toStdString();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].index, 5);
    EXPECT_EQ(out[0].group, 2);
    EXPECT_EQ(out[0].unit, QStringLiteral("m³/d"));
    EXPECT_TRUE(out[0].keepOnMissing());
    EXPECT_FALSE(out[0].isOnline());
    EXPECT_EQ(out[0].formula, "D00004");
    EXPECT_TRUE(out[1].isOnline());
    EXPECT_TRUE(out[1].isImport());
    EXPECT_EQ(out[1].formula, "V00019*-999,0|10,0:1,0/0,0");
    EXPECT_EQ(out[2].index, 181);
    EXPECT_TRUE(out[2].formula.isEmpty());
}

TEST(ParameterCsv, NamesTheBadLine) {
    struct Row {
        const char* text;
        const char* message;
    };
    // Each message starts with the 1-based line and the field at fault. Six fields are too few, a
    // name holds at most 30 characters and a unit 8, the long formula does not fit its field, and
    // text must be representable in Windows-1252.
    const Row rows[] = {
        {"1;1;A;u;0;0", "line 1: expected"},
        {"1;1;A;u;0;0;0\nx;1;A;u;0;0;0", "line 2: index"},
        {"70000;1;A;u;0;0;0", "line 1: index"},
        {"1;-1;A;u;0;0;0", "line 1: group"},
        {"1;1;A;u;ja;0;0", "line 1: online"},
        {"1;1;A;u;0;2;0", "line 1: import"},
        {"1;1;A;u;0;0;x", "line 1: keep"},
        {"1;1;0123456789012345678901234567890;u;0;0;0", "line 1: name longer"},
        {"1;1;A;123456789;0;0;0", "line 1: unit longer"},
        {"1;1;A;u;0;0;0;W00001+W00002+W00003+W00004+W00005+W00006+W00007+W00008", "line 1: formula longer"},
        {"1;1;\xE2\x82\xAC\xE2\x88\x9E;u;0;0;0", "line 1: text holds characters outside"},
    };
    for (const Row& r : rows) {
        std::vector<ParameterEntry> out;
        QString error;
        EXPECT_FALSE(parseParameterCsv(QString::fromUtf8(r.text), out, &error)) << r.text;
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(r.message))) << error.toStdString();
    }
}

}  // namespace
}  // namespace karstell
