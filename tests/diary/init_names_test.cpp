/*
 * Drives Init_Names, which reads a plant's XNAM32.TGB into the shared ParameterTable, and
 * WriteRequestLists, which turns the online and import bits of the loaded entries into per-plant
 * lists and list files. Each test writes definition, LIMITS.INI and alias files into a test
 * environment, loads a plant directory the way the server does, and checks the table, the files
 * written and the log. A load that fails leaves the previous plant's table in place. A load that
 * stops at a broken entry keeps the entries read before it. Log lines are compared without their
 * time stamps.
 */
#include "diary/init_names.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "acquisition/request_lists.h"
#include "base/cp1252.h"
#include "base/ini_file.h"
#include "diary/parameter_entry.h"
#include "support/test_env.h"

namespace karstell {
namespace {

// Builds an entry whose unit is always "m³", so tests can see units carried over. origin holds the
// online/import bits and keep the raw keep byte; both are zero unless given.
ParameterEntry entry(int index, int group, const QString& name, const QString& formula = {}, std::uint8_t origin = 0,
                     std::uint8_t keep = 0) {
    ParameterEntry e;
    e.index = index;
    e.group = group;
    e.name = name;
    e.unit = QStringLiteral("m³");
    e.formula = formula;
    e.origin = origin;
    e.keepByte = keep;
    return e;
}

// Log lines without the time stamp (continuation lines of a multi-line text have none).
QStringList logTexts(const ServerLog& log) {
    // Static, so the pattern is compiled once. It removes only a leading "yyyy.mm.dd, hh:mm:ss > "
    // stamp, so lines without one pass unchanged.
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}, \\d{2}:\\d{2}:\\d{2} > "));
    QStringList out;
    // Each line is taken by value because QString::remove changes the string it is called on.
    for (QString line : log.history()) out << line.remove(stamp);
    return out;
}

class InitNames : public ::testing::Test {
protected:
    // Every test starts with plant 1's directory and an ONLINE directory inside it as the only
    // configured online directory, with online acquisition on. Tests that need something else
    // change these fields before loading.
    void SetUp() override {
        env.makePlantDir(1);
        onlineDir = env.dir() + "@_ANL1/ONLINE";
        QDir().mkpath(onlineDir);
        env.config.onlineDirs = {onlineDir};
        env.ctx.run.onlineAcquisition = true;
    }
    void writeDefinitions(const std::vector<ParameterEntry>& entries, int plant = 1) {
        env.makePlantDir(plant);
        // The file goes into the directory of the given plant, which is created if needed, so one
        // test can set up several plants.
        test::writeFile(env.config.plantDir(plant) + "/XNAM32.TGB", encodeParameterFile(entries));
    }
    QStringList logTexts() const { return karstell::logTexts(env.log); }
    // LIMITS.INI is reopened on each call, so the result shows what the load wrote to disk.
    // "<absent>" tells a missing key apart from an empty value.
    QString limits(const QString& section, const QString& key, int plant = 1) const {
        IniFile ini(env.config.plantDir(plant) + "/LIMITS.INI");
        return ini.readString(section, key, "<absent>");
    }
    const ParameterTable& table() const { return env.params; }
    // A load as the server does it: the definitions, then the request lists after a
    // complete load.
    bool load(const QString& dirName) {
        // After a failed Init_Names the request lists are not rewritten, so list files from an
        // earlier load stay as they were.
        if (!Init_Names(env.ctx, env.params, dirName)) return false;
        WriteRequestLists(env.ctx, env.params, dirName);
        return true;
    }

    test::TestEnv env;
    QString onlineDir;
};

TEST_F(InitNames, LoadsPositionsGroupsAndDisplayOrder) {
    writeDefinitions({entry(0, 0, "Überschrift"), entry(3, 2, "Drei"), entry(1, 1, "Eins", {}, 0, 1),
                      entry(181, 0, "JB"), entry(2, 1, "Zwei", {}, 0, 2), entry(5, 0, "Ohne Gruppe")});
    load("@_ANL1");

    // Positions follow file order among the entries that take one: indices 3, 1, 2 and 5 become
    // positions 1 to 4.
    EXPECT_EQ(table().positionCount(), 4);
    EXPECT_EQ(table().IndexToPosition(3), 1);
    EXPECT_EQ(table().IndexToPosition(1), 2);  // index 0 and 181 took no position
    EXPECT_EQ(table().IndexToPosition(2), 3);
    EXPECT_EQ(table().IndexToPosition(5), 4);
    EXPECT_EQ(table().IndexToPosition(181), 0);
    EXPECT_EQ(table().IndexToPosition(0), 0);
    EXPECT_EQ(table().groupMembers(1), (std::vector<int>{1, 2}));
    EXPECT_EQ(table().groupMembers(2), (std::vector<int>{3}));
    // Group 0 lists index 5 but not index 181, so index 181 stays out of the group table as well
    // as the positions.
    EXPECT_EQ(table().groupMembers(0), (std::vector<int>{5}));
    EXPECT_EQ(table().highestGroup(), 2);
    // The display order runs through groups 1 to highestGroup and leaves group 0 out, which is why
    // index 5 is missing and valueCount is 3.
    EXPECT_EQ(table().displayOrder(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(table().valueCount(), 3);
    EXPECT_EQ(table().definition(1)->name, "Eins");
    EXPECT_EQ(table().definition(1)->unit, "m³");
    EXPECT_TRUE(table().definition(1)->keepOnMissing);
    EXPECT_FALSE(table().definition(2)->keepOnMissing);  // only the byte 1 means keep
    // Position 7 lies beyond the four in use and still reports a unit of one space.
    EXPECT_EQ(table().position(7).unit, " ");
    EXPECT_EQ(table().plantDirName(), "@_ANL1");
    // Index 181 is present but the rest of its group is missing, so the load warns that
    // JAHRESBERICHT holds 1 of at most 9 parameters. No entry has an online or import bit, so both
    // counts are 0.
    EXPECT_EQ(logTexts(),
              (QStringList{"Anlage 1 wieder initialisiert. 0 Onlinewerte gefunden.", "0 Importwerte gefunden.",
                           "Gruppe JAHRESBERICHT besteht aus 1 von 9 (max.) Parametern !"}));
}

TEST_F(InitNames, ReadsOnlyTheFirst249Entries) {
    std::vector<ParameterEntry> entries;
    // Groups run from 1 to 5 in blocks of 50, which keeps every group within its limit. The 250th
    // entry has index 250 and would raise the "> 249" error if it were read.
    for (int i = 1; i <= 249; ++i) entries.push_back(entry(i, (i - 1) / 50 + 1, QStringLiteral("P%1").arg(i)));
    entries.push_back(entry(250, 1, "zu viel"));
    writeDefinitions(entries);
    load("@_ANL1");
    // Nine of the 249 indices take no position, as index 181 does in the first test. With all of
    // them present, no JAHRESBERICHT warning appears.
    EXPECT_EQ(table().positionCount(), 249 - 9);
    EXPECT_NE(table().IndexToPosition(249), 0);
    EXPECT_FALSE(env.log.contains("Parameter-Indizes > 249"));
    EXPECT_FALSE(env.log.contains("JAHRESBERICHT"));
    EXPECT_FALSE(env.log.contains("inkonsistent"));
}

TEST_F(InitNames, UnusableFilesLeaveThePreviousPlant) {
    writeDefinitions({entry(1, 1, "Eins")});
    load("@_ANL1");
    ASSERT_EQ(table().positionCount(), 1);

    env.makePlantDir(2);
    // 179 bytes is not a whole number of entries, and the loader reports this as an outdated
    // format.
    test::writeFile(env.config.plantDir(2) + "/XNAM32.TGB", QByteArray(179, '\0'));
    load("@_ANL2");
    EXPECT_TRUE(env.log.contains("Online : Veraltetes Format von  XNAM32.TGB  !"));
    env.makePlantDir(3);
    // Plant 3's directory exists but holds no XNAM32.TGB.
    load("@_ANL3");
    EXPECT_TRUE(env.log.contains("Online : Kann die Datei XNAM32.TGB  nicht finden !"));
    load("../@_ANL1");
    EXPECT_TRUE(env.log.contains("Init_Names : Ungültiges Anlagenverzeichnis >../@_ANL1< !"));

    // None of the three failed loads touched the table, which still holds plant 1.
    EXPECT_EQ(table().plantDirName(), "@_ANL1");
    EXPECT_EQ(table().IndexToPosition(1), 1);
}

TEST_F(InitNames, EmptyFileLoadsNoDefinitions) {
    writeDefinitions({entry(1, 1, "Eins")});
    load("@_ANL1");
    // A zero-byte file is a whole number of entries (zero), so it loads and clears what plant 1
    // had.
    writeDefinitions({});
    load("@_ANL1");
    EXPECT_EQ(table().positionCount(), 0);
    EXPECT_EQ(table().IndexToPosition(1), 0);
    EXPECT_TRUE(table().displayOrder().empty());
    // The online list file is still rewritten and holds only its count line.
    EXPECT_EQ(test::readFile(onlineDir + "/ONLINE.TGB"), "0\r\n");
}

TEST_F(InitNames, PreparesFormulas) {
    IniFile ini(env.config.plantDir(1) + "/LIMITS.INI");
    // Par_5 and Par_6 give factors for indices 5 and 6, and Par_8 gives index 8 its own comparison
    // string. Indices 4 and 7 get nothing here.
    ini.writeString("Differenzberechnung", "Par_5", "1");
    ini.writeString("Summenberechnung", "Par_6", "2");
    ini.writeString("Vergleichsberechnung", "Par_8", "-999,0|10,0:1,0/0,0");
    ASSERT_TRUE(ini.flush());
    writeDefinitions({entry(1, 1, "klein", "w00002+w00003"), entry(2, 1, "ein Zeichen", "w"),
                      entry(4, 1, "D null", "d00001"), entry(5, 1, "D eins", "d00001"), entry(6, 1, "S", "s00005"),
                      entry(7, 1, "V default", "v00003"), entry(8, 1, "V eigen", "V00003")});
    load("@_ANL1");

    const auto formula = [this](int index) { return table().definition(index)->formula(); };
    // Formulas are upper-cased and wrapped in $F…$.
    EXPECT_EQ(formula(1), "$FW00002+W00003$");
    // A one-character formula such as "w" is dropped, and the entry ends up with no formula.
    EXPECT_EQ(formula(2), "");
    EXPECT_FALSE(table().definition(2)->hasFormula());
    // A difference formula whose parameter is 0 gets no factor. Index 5's parameter 1 is appended
    // as *1, and the sum formula of index 6 gets *2 the same way.
    EXPECT_EQ(formula(4), "$FD00001$");
    EXPECT_EQ(formula(5), "$FD00001*1$");
    EXPECT_EQ(formula(6), "$FS00005*2$");
    // Without Par_7 the comparison formula gets the default -999,0|270,0:3,0/1,0, while index 8
    // keeps its configured string. expression() is the same text without the wrapper.
    EXPECT_EQ(formula(7), "$FV00003*-999,0|270,0:3,0/1,0$");
    EXPECT_EQ(formula(8), "$FV00003*-999,0|10,0:1,0/0,0$");
    EXPECT_EQ(table().definition(7)->expression(), "V00003*-999,0|270,0:3,0/1,0");
    // The parameters read are written back, so the file shows the values in use.
    EXPECT_EQ(limits("Differenzberechnung", "Par_4"), "0");
    EXPECT_EQ(limits("Vergleichsberechnung", "Par_7"), "-999,0|270,0:3,0/1,0");
    // Index 1 has a plain W formula, so no sum parameter is written for it.
    EXPECT_EQ(limits("Summenberechnung", "Par_1"), "<absent>");
}

TEST_F(InitNames, DebugLevelsTraceTheLoad) {
    writeDefinitions({entry(1, 1, "Eins", "W00002*2")});
    // At debug level 10 the load logs its entry with the directory name, and logs each formula
    // with its index.
    env.config.debugLevel = 10;
    load("@_ANL1");
    EXPECT_TRUE(env.log.contains("Routine Init_Names : @_ANL1"));
    EXPECT_TRUE(env.log.contains("Index 1 : W00002*2"));
}

TEST_F(InitNames, StopsAtBrokenEntries) {
    struct Row {
        std::vector<ParameterEntry> entries;
        QStringList lines;
    };
    // In each row the third entry is broken: a repeated index 1, an index 300 above 249, or a
    // formula with '#', which is refused as the old format.
    const std::vector<Row> rows = {
        {{entry(1, 1, "A"), entry(2, 1, "B"), entry(1, 1, "A2"), entry(3, 1, "C")},
         {"Fehlerhafte Daten in XNAM32.TGB", "Index ist doppelt vorhanden."}},
        {{entry(1, 1, "A"), entry(2, 1, "B"), entry(300, 1, "neu"), entry(3, 1, "C")},
         {"Anlage enthält Parameter-Indizes > 249 !", "", "Sie müssen mindestens KARSTELLSERVER Version 4 benutzen."}},
        {{entry(1, 1, "A"), entry(2, 1, "B"), entry(4, 1, "alt", "W00001#2"), entry(3, 1, "C")},
         {"Veraltetes Formelformat in XNAM32.TGB"}},
    };
    for (const Row& row : rows) {
        // Each row gets its own environment, so the table and the log start empty.
        test::TestEnv local;
        local.makePlantDir(1);
        test::writeFile(local.config.plantDir(1) + "/XNAM32.TGB", encodeParameterFile(row.entries));
        // WriteRequestLists is not called, so the expected lines are the loader's own messages
        // only.
        Init_Names(local.ctx, local.params, "@_ANL1");
        EXPECT_EQ(karstell::logTexts(local.log), row.lines);
        const ParameterTable& t = local.params;
        // The two entries before the broken one stay in the table, index 3 after it is never read,
        // and no display order is built.
        EXPECT_EQ(t.positionCount(), 2);
        EXPECT_EQ(t.IndexToPosition(1), 1);
        EXPECT_EQ(t.IndexToPosition(2), 2);
        EXPECT_EQ(t.IndexToPosition(3), 0);
        EXPECT_TRUE(t.displayOrder().empty());
    }
}

TEST_F(InitNames, SkipsEntriesTheGroupTableCannotHold) {
    // Group 51 is above the limit and group 50 is the highest allowed. Indices 10 to 60 put 51
    // entries into group 3.
    std::vector<ParameterEntry> entries = {entry(1, 51, "Gruppe 51"), entry(2, 50, "Gruppe 50")};
    for (int i = 0; i < 51; ++i) entries.push_back(entry(10 + i, 3, QStringLiteral("G3 %1").arg(i)));
    writeDefinitions(entries);
    load("@_ANL1");
    EXPECT_EQ(table().IndexToPosition(1), 0);
    EXPECT_NE(table().IndexToPosition(2), 0);
    // Group 3 takes the first 50 entries, so index 60, the 51st, is skipped.
    EXPECT_EQ(table().groupMembers(3).size(), 50u);
    EXPECT_EQ(table().IndexToPosition(60), 0);
    // The 50 values of group 3 plus index 2 in group 50 make 51.
    EXPECT_EQ(table().valueCount(), 51);
    EXPECT_EQ(table().displayOrder().size(), 51u);
    // Groups are walked in ascending order, so group 50's only member comes last.
    EXPECT_EQ(table().displayOrder().back(), 2);  // group 50 comes last
    EXPECT_TRUE(
        env.log.contains("Fehlerhafte Gruppe 51 bei Index 1 in XNAM32.TGB (max. 50) ! Parameter "
                         "wird übersprungen."));
    EXPECT_TRUE(env.log.contains("Gruppe 3 enthält mehr als 50 Parameter ! Index 60 wird übersprungen."));
    EXPECT_FALSE(env.log.contains("inkonsistent"));
}

TEST_F(InitNames, MergesAutoValuesAndAliases) {
    IniFile ini(env.config.plantDir(1) + "/LIMITS.INI");
    ini.writeString("AutoWerte", "AutoWert_2", "1");
    ini.writeString("AutoWerte", "AutoWert_3", "0");
    ASSERT_TRUE(ini.flush());
    // Alias_2 has an empty middle line and a trailing line break. alias_3.tgb has a lower-case
    // name, Windows-1252 text and bare LF line ends. Alias_4 is empty.
    test::writeFile(env.config.plantDir(1) + "/Alias_2.TGB", "a\r\n\r\nb\r\n");
    test::writeFile(env.config.plantDir(1) + "/alias_3.tgb", toCp1252("trüb\nklar"));
    test::writeFile(env.config.plantDir(1) + "/Alias_4.TGB", "");
    writeDefinitions({entry(1, 1, "A"), entry(2, 1, "B"), entry(3, 1, "C"), entry(4, 1, "D")});
    load("@_ANL1");
    // Index 1 has no AutoWert key, and index 3's value 0 counts as off.
    EXPECT_FALSE(table().autoValue(1));
    EXPECT_TRUE(table().autoValue(2));
    EXPECT_FALSE(table().autoValue(3));
    // Alias lines are joined with '|'. An empty line becomes "undef.", and the final line break
    // adds no element.
    EXPECT_EQ(limits("Textausgabe", "Alias_2"), "a|undef.|b");
    EXPECT_EQ(limits("Textausgabe", "Alias_3"), "trüb|klar");
    // An empty alias file and a missing one both leave no key.
    EXPECT_EQ(limits("Textausgabe", "Alias_4"), "<absent>");
    EXPECT_EQ(limits("Textausgabe", "Alias_1"), "<absent>");
}

TEST_F(InitNames, WritesTheRequestLists) {
    const std::uint8_t on = xnam32::kOnlineBit;
    const std::uint8_t imp = xnam32::kImportBit;
    writeDefinitions({entry(1, 1, "Zulauf", {}, on), entry(2, 1, "CSB", {}, imp), entry(3, 1, "beides", {}, on | imp),
                      entry(4, 1, "Trübung", {}, on)});
    load("@_ANL1");
    // Each list keeps the file order of the entries that carry its bit, so index 3, which has both
    // bits, is in both lists.
    EXPECT_EQ(table().onlineList(1), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(table().importList(1), (std::vector<int>{2, 3}));
    // The file holds the count, then index and name for each entry, with CRLF line ends. Names are
    // in Windows-1252, so ü is the byte FC.
    EXPECT_EQ(test::readFile(onlineDir + "/ONLINE.TGB"),
              "3\r\n1\r\nZulauf\r\n3\r\nbeides\r\n4\r\nTr\xFC"
              "bung\r\n");
    // The import list is written to the same online directory, under a name that carries the plant
    // directory.
    EXPECT_EQ(test::readFile(onlineDir + "/IMPORT@_ANL1.TGB"), "2\r\n2\r\nCSB\r\n3\r\nbeides\r\n");
    EXPECT_TRUE(env.log.contains("Anlage 1 wieder initialisiert. 3 Onlinewerte gefunden."));
    EXPECT_TRUE(env.log.contains("2 Importwerte gefunden."));

    // Without online acquisition the online list stays empty and ONLINE.TGB untouched.
    QFile::remove(onlineDir + "/ONLINE.TGB");
    env.ctx.run.onlineAcquisition = false;
    load("@_ANL1");
    EXPECT_TRUE(table().onlineList(1).empty());
    // The import list is built whether or not online acquisition is on.
    EXPECT_EQ(table().importList(1), (std::vector<int>{2, 3}));
    EXPECT_FALSE(QFile::exists(onlineDir + "/ONLINE.TGB"));
}

TEST_F(InitNames, UnusableOnlineDirectorySwitchesAcquisitionOff) {
    env.config.onlineDirs = {env.dir() + "gibt-es-nicht"};
    writeDefinitions({entry(1, 1, "A", {}, xnam32::kOnlineBit | xnam32::kImportBit)});
    load("@_ANL1");
    // The missing directory turns acquisition off in the run context. Both the online and the
    // import directory are reported.
    EXPECT_FALSE(env.ctx.run.onlineAcquisition);
    EXPECT_TRUE(env.log.contains("Online-Verzeichnis " + env.dir() + "gibt-es-nicht ungültig oder nicht gefunden !"));
    EXPECT_TRUE(env.log.contains("Import-Verzeichnis ungültig oder nicht gefunden !"));
}

TEST_F(InitNames, ListsBelongToTheirPlant) {
    const QString online2 = env.dir() + "@_ANL2/ONLINE";
    QDir().mkpath(online2);
    // onlineDirs is matched to plants by position: the first entry serves plant 1 and the second
    // serves plant 2.
    env.config.onlineDirs = {onlineDir, online2};
    writeDefinitions({entry(1, 1, "A", {}, xnam32::kOnlineBit)}, 1);
    writeDefinitions({entry(7, 1, "B", {}, xnam32::kOnlineBit), entry(8, 1, "C", {}, xnam32::kOnlineBit)}, 2);
    load("@_ANL1");
    load("@_ANL2");
    EXPECT_EQ(table().onlineList(1), (std::vector<int>{1}));  // kept from the first load
    EXPECT_EQ(table().onlineList(2), (std::vector<int>{7, 8}));
    // Plant 2's file starts with its own count of 2.
    EXPECT_EQ(test::readFile(online2 + "/ONLINE.TGB").left(3), "2\r\n");

    // A plant without a configured online directory gets no list file and leaves
    // acquisition on for the others; plants above 15 get no lists at all.
    writeDefinitions({entry(1, 1, "A", {}, xnam32::kOnlineBit)}, 3);
    load("@_ANL3");
    writeDefinitions({entry(1, 1, "A", {}, xnam32::kOnlineBit | xnam32::kImportBit)}, 16);
    load("@_ANL16");
    EXPECT_TRUE(env.ctx.run.onlineAcquisition);
    // Plant 16's definitions load normally. Only its lists stay empty, and no import directory is
    // reported.
    EXPECT_EQ(table().IndexToPosition(1), 1);
    EXPECT_TRUE(table().onlineList(16).empty());
    EXPECT_TRUE(env.log.contains("Anlage 16 wieder initialisiert. 0 Onlinewerte gefunden."));
    EXPECT_FALSE(env.log.contains("Import-Verzeichnis"));
}

TEST_F(InitNames, FullOnlineListEndsTheLoad) {
    std::vector<ParameterEntry> entries;
    // Indices 1 to 180 all carry the online bit, in groups 1 to 4, so the list is full before
    // index 190.
    for (int i = 1; i <= 180; ++i) entries.push_back(entry(i, (i - 1) / 50 + 1, "P", {}, xnam32::kOnlineBit));
    entries.push_back(entry(190, 5, "181. Onlinewert", {}, xnam32::kOnlineBit | xnam32::kImportBit));
    entries.push_back(entry(191, 5, "nie gelesen"));
    writeDefinitions(entries);
    load("@_ANL1");
    EXPECT_EQ(table().onlineList(1).size(), 180u);
    EXPECT_NE(table().IndexToPosition(190), 0);  // defined, but not listed
    // Index 190 also carries the import bit, yet the import list stays empty, and index 191 after
    // it is not read.
    EXPECT_TRUE(table().importList(1).empty());
    EXPECT_EQ(table().IndexToPosition(191), 0);
    EXPECT_TRUE(env.log.contains("Anlage 1 wieder initialisiert. 180 Onlinewerte gefunden."));
    // The display order is still built, unlike in loads that stop at a broken entry.
    EXPECT_FALSE(table().displayOrder().empty());
}

TEST_F(InitNames, PumpingStationNeedsNoAnnualReportGroup) {
    writeDefinitions({entry(1, 1, "A")});
    // A PumpingStation plant holding only index 1 logs nothing about JAHRESBERICHT.
    ASSERT_TRUE(Init_Names(env.ctx, env.params, "@_ANL1", PlantKind::PumpingStation));
    EXPECT_FALSE(env.log.contains("JAHRESBERICHT"));
}

}  // namespace
}  // namespace karstell
