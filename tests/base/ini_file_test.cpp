/*
 * Tests IniFile: section and key lookups ignore case, values are trimmed and unquoted, integers
 * and booleans follow strict rules, and writes go back as Windows-1252 with CRLF line ends on
 * flush or destruction. Writes keep lines the code does not touch, update existing keys under
 * their stored spelling, and only mark the file dirty on a real change; a missing file reads as
 * empty and is created on the first write.
 */
#include "base/ini_file.h"
#include "base/cp1252.h"
#include "support/test_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::readFile;
using test::writeFile;

class IniFileTest : public ::testing::Test {
protected:
    QString path() const { return dir.path() + "/test.ini"; }
    QTemporaryDir dir;
};

TEST_F(IniFileTest, MatchesSectionsAndKeysWithoutCaseAndTrimsValues) {
    // The file mixes CRLF and LF endings and starts with a comment; the quoted value loses its
    // surrounding quotes but keeps its trailing backslash.
    writeFile(path(), "; comment\r\n[TCP/IP]\r\nPort = 4711 \r\n[programm]\nverzeichnis=\"C:\\KARSTELL\\\"\n");
    IniFile ini(path());
    EXPECT_EQ(ini.readInteger("tcp/ip", "PORT", 0), 4711);
    EXPECT_EQ(ini.readString("Programm", "Verzeichnis", "x"), "C:\\KARSTELL\\");
    EXPECT_EQ(ini.readString("Programm", "Fehlt", "default"), "default");
    EXPECT_EQ(ini.readString("Fehlt", "Port", "d"), "d");
}

TEST_F(IniFileTest, IntegersAndBooleansFollowTheProfileRules) {
    writeFile(path(), "[A]\r\nx=12abc\r\ny=0x10\r\nb1=1\r\nb0=0\r\nb2=2\r\nbt=true\r\n");
    IniFile ini(path());
    // "12abc" falls back to 7 because a partly numeric value is rejected, while "0x10" reads as
    // 16.
    EXPECT_EQ(ini.readInteger("A", "x", 7), 7);
    EXPECT_EQ(ini.readInteger("A", "y", 7), 16);
    EXPECT_TRUE(ini.readBool("A", "b1", false));
    EXPECT_FALSE(ini.readBool("A", "b0", true));
    // Any nonzero integer counts as true, not only 1.
    EXPECT_TRUE(ini.readBool("A", "b2", false));
    EXPECT_TRUE(ini.readBool("A", "bt", true));  // not a number: the default
    EXPECT_FALSE(ini.readBool("A", "bt", false));
}

TEST_F(IniFileTest, WritesKeepForeignLinesAndUseCrLfAnd1252) {
    writeFile(path(), "; kept\n[Programm]\nFremd=ja\n\n[Other]\nk=v\n");
    {
        IniFile ini(path());
        ini.writeBool("PROGRAMM", "Datacheck", true);
        ini.writeString("programm", "fremd", "nein");
        ini.writeString("Neu", "Größe", "Wert");
        ASSERT_TRUE(ini.flush());
    }
    const QByteArray bytes = readFile(path());
    // Updated keys keep their stored spelling and place, new keys go at the end of their section
    // before its blank line, a new section is appended after a blank line, every line ends in
    // CRLF, and the non-ASCII key is stored as Windows-1252 bytes.
    EXPECT_EQ(
        bytes,
        QByteArray("; kept\r\n[Programm]\r\nFremd=nein\r\nDatacheck=1\r\n\r\n[Other]\r\nk=v\r\n\r\n[Neu]\r\nGr\xF6\xDF"
                   "e=Wert\r\n"));
    IniFile again(path());
    // Key matching ignores case for non-ASCII letters too: "GRÖßE" finds "Größe".
    EXPECT_EQ(again.readString("neu", QString::fromUtf8("GRÖßE"), ""), "Wert");
}

TEST_F(IniFileTest, UnchangedValuesDoNotRewriteTheFile) {
    writeFile(path(), "[A]\nk=v\n");
    IniFile ini(path());
    // Storing the value already there leaves the file clean; only a changed value marks it dirty.
    ini.writeString("A", "k", "v");
    EXPECT_FALSE(ini.isDirty());
    ini.writeString("A", "k", "w");
    EXPECT_TRUE(ini.isDirty());
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndIsCreatedOnWrite) {
    {
        IniFile ini(path());
        EXPECT_EQ(ini.readInteger("A", "k", 5), 5);
        ini.writeInteger("A", "k", 6);
    }  // the destructor writes
    // The created file holds only the one section, with CRLF ends and no leading blank line.
    EXPECT_EQ(readFile(path()), QByteArray("[A]\r\nk=6\r\n"));
}

TEST_F(IniFileTest, SectionListingAndErasing) {
    writeFile(path(), "[Multi]\nAnlage1=Basis\nAnlage2=Zwei\n[X]\ny=1\n");
    IniFile ini(path());
    // Keys come back in file order with their stored spelling, though the section is named in
    // lower case.
    EXPECT_EQ(ini.sectionKeys("multi"), QStringList({"Anlage1", "Anlage2"}));
    ini.deleteKey("Multi", "anlage1");
    EXPECT_FALSE(ini.valueExists("Multi", "Anlage1"));
    ini.eraseSection("multi");
    EXPECT_FALSE(ini.sectionExists("Multi"));
    EXPECT_EQ(ini.sections(), QStringList({"X"}));
}

TEST(Cp1252, RoundTripsTheCodePageAndReplacesTheRest) {
    // The text mixes characters from both halves of the code page with one it cannot hold, which
    // becomes '?'.
    const QString text = QString::fromUtf8("Größe € ‚ÄÖÜß“ 漢");
    const QByteArray bytes = toCp1252(text);
    EXPECT_EQ(bytes, QByteArray("Gr\xF6\xDF"
                                "e \x80 \x82\xC4\xD6\xDC\xDF\x93 ?"));
    EXPECT_EQ(fromCp1252(QByteArray("Gr\xF6\xDF"
                                    "e \x80")),
              QString::fromUtf8("Größe €"));
}

}  // namespace
}  // namespace karstell
