/*
 * Drives ImportEngine directly. A cell table is filled by hand, the header checks pick the index
 * cells, and importLoop writes the data rows into the diary of @_ANL1. Results show in return
 * codes, log lines and, in interactive mode, UI messages. Formulas are recomputed after each
 * written row with the definitions of @_ANL1. The fixture's diary covers only March 2024.
 */
#include "acquisition/import_engine.h"

#include "acquisition/acquisition_fixture.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

class ImportEngineTest : public ::testing::Test, protected test::AcquisitionPlant {
protected:
    ImportEngineTest() : engine(env.ctx, env.params) {}

    // Rows of TAB separated cells; row 0 is the header.
    void setTable(const std::vector<QStringList>& rows) {
        // Clearing first keeps cells of an earlier, larger table from lingering when a test fills
        // a new one; setCell takes the column first, then the row.
        engine.clearTable();
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            for (int c = 0; c < rows[static_cast<std::size_t>(r)].size(); ++c) {
                engine.table().setCell(c, r, rows[static_cast<std::size_t>(r)].at(c));
            }
        }
    }
    // Automatic is the default mode, which shows no UI messages.
    int run(ImportMode mode = ImportMode::Automatic) { return engine.importLoop("@_ANL1", mode); }

    ImportEngine engine;
};

TEST(ImportDate, DayMonthYearWithDotsOrSlashes) {
    const struct {
        const char* text;
        int day, month, year;
        bool acceptable;
    } cases[] = {
        {"15.03.2024", 15, 3, 2024, true},
        {"15/03/2024", 15, 3, 2024, true},
        {"5.3.2024", 5, 3, 2024, true},
        {"15.03.1989", 15, 3, 1989, false},
        {"15.03.1990", 15, 3, 1990, true},
        {"0.3.2024", 0, 3, 2024, false},
        {"15.03", 15, 3, 0, false},
        {"x.03.2024", 0, 3, 2024, false},
        {" 15 . 03 . 2024 ", 15, 3, 2024, true},
        {"", 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const ImportDate d = parseImportDate(QString::fromLatin1(c.text));
        EXPECT_EQ(d.day, c.day) << c.text;
        EXPECT_EQ(d.month, c.month) << c.text;
        EXPECT_EQ(d.year, c.year) << c.text;
        EXPECT_EQ(d.acceptable(), c.acceptable) << c.text;
    }
}

TEST_F(ImportEngineTest, HeaderCheckAcceptsWholePositiveNumbersOnly) {
    // "abc", "0" and "-4" are refused, so the check fails. " 13" is kept with its space. 250 stays
    // in the list but is logged as outside 1..249.
    setTable({{"Datum", "12", "abc", "0", " 13", "250", "-4"}});
    EXPECT_FALSE(engine.headerCheckColumns(1));
    EXPECT_EQ(engine.indexList(), (QStringList{"12", " 13", "250"}));
    EXPECT_EQ(logCount("Import : Index 250 in Spalte 5 ist kein Tagebuchwert (1..249) und wird übersprungen !"), 1);

    setTable({{"Datum", "12", "13"}});
    EXPECT_TRUE(engine.headerCheckColumns(1));
    EXPECT_EQ(engine.indexList(), (QStringList{"12", "13"}));

    // In rows mode the first cell of each row is the index. The list ends at "Temp.", so 14 after
    // it is not taken.
    setTable({{"12"}, {"13"}, {"Temp."}, {"14"}});
    EXPECT_FALSE(engine.headerCheckRows());
    EXPECT_EQ(engine.indexList(), (QStringList{"12", "13"}));
}

TEST_F(ImportEngineTest, RowGoesIntoItsDayWithFormulas) {
    setTable({{"Datum", "12", "13"}, {"15.03.2024", "7,5", ""}});
    EXPECT_EQ(run(), ImportEngine::kRowWritten);
    const DiaryRecord stored = day(15);
    EXPECT_DOUBLE_EQ(stored[12], 7.5);
    EXPECT_DOUBLE_EQ(stored[13], -999.0);
    // D00012 is index 12 minus the 14th's 12; the tolerance allows for rounding.
    EXPECT_NEAR(stored[20], 7.5 - day(14)[12], 1e-5);
    EXPECT_NEAR(stored[21], 15.0, 1e-9);
    EXPECT_EQ(logCount("Import von 1 Zeilen nach " + diaryPath()), 1);
    EXPECT_EQ(logCount("Import beendet."), 1);
    EXPECT_EQ(logCount("Automatischer Import abgeschlossen."), 1);
    EXPECT_TRUE(env.ui.messages.isEmpty());
}

TEST_F(ImportEngineTest, LoopStopsAtTheFirstRowWithoutADiaryDay) {
    // 14.02.2024 has no day in the March diary, so data row 1 fails, the loop stops (-1), and
    // 15.03. after it is never written.
    setTable({{"Datum", "12"}, {"14.02.2024", "1"}, {"", "9"}, {"15.03.2024", "2"}});
    EXPECT_EQ(run(ImportMode::Interactive), ImportEngine::kRowFailed);
    EXPECT_EQ(logCount("Import : Break bei 1"), 1);
    EXPECT_DOUBLE_EQ(day(15)[12], test::makeRecord(2024, 3, 15)[12]);
    const QString nothing =
        "\r\n0 Zeilen geschrieben, 0 gesperrt, 0 Zellen abgelehnt, 0 Zeilen und 0 Spalten abgeschnitten.";
    EXPECT_EQ(env.ui.messages,
              (QStringList{"Fehler(1) ! Import in Zeile 1 abgebrochen.", "Import nicht erfolgreich. -1" + nothing}));

    // Rows without a date are skipped; "15/03/2024" is a date like "15.03.2024".
    env.ui.messages.clear();
    // The blank-date row is skipped without failing, and both dated rows are written.
    setTable({{"Datum", "12"}, {"  ", "9"}, {"15/03/2024", "2"}, {"16.03.2024", "3"}});
    EXPECT_EQ(run(ImportMode::Interactive), ImportEngine::kRowWritten);
    EXPECT_DOUBLE_EQ(day(15)[12], 2.0);
    EXPECT_DOUBLE_EQ(day(16)[12], 3.0);
    EXPECT_EQ(env.ui.messages, QStringList{"Import erfolgreich abgeschlossen.\r\n2 Zeilen geschrieben, 0 gesperrt, 0 "
                                           "Zellen abgelehnt, 0 Zeilen und 0 Spalten abgeschnitten."});

    env.ui.messages.clear();
    // Header only: no row is tried, result -5.
    setTable({{"Datum", "12"}});
    EXPECT_EQ(run(ImportMode::Interactive), ImportEngine::kNoRowTried);
    EXPECT_EQ(env.ui.messages, QStringList{"Import nicht erfolgreich. -5" + nothing});
}

TEST_F(ImportEngineTest, BadValueIsSkippedUnlessItIsInTheLastUsableColumn) {
    // "x" in the middle: skipped, the rest of the row is written.
    setTable({{"Datum", "12", "13", "14"}, {"15.03.2024", "1", "x", "3"}});
    EXPECT_EQ(run(), ImportEngine::kRowWritten);
    EXPECT_EQ(logCount("*********** Fehlerhafter Import-Wert bei Index 13 !"), 1);
    EXPECT_DOUBLE_EQ(day(15)[12], 1.0);
    EXPECT_DOUBLE_EQ(day(15)[13], test::makeRecord(2024, 3, 15)[13]);
    EXPECT_DOUBLE_EQ(day(15)[14], 3.0);

    // In the last column with a usable index the row fails as a whole: nothing written,
    // the loop stops. A later column with index 250 does not count as usable.
    setTable({{"Datum", "12", "13", "250"}, {"16.03.2024", "1", "1.234,5", "7"}, {"17.03.2024", "5", "6", "7"}});
    EXPECT_EQ(run(ImportMode::Interactive), ImportEngine::kRowFailed);
    EXPECT_EQ(env.ui.messages.first(), "Fehler(2) ! Import in Zeile 1 abgebrochen.");
    EXPECT_DOUBLE_EQ(day(16)[12], test::makeRecord(2024, 3, 16)[12]);
    EXPECT_DOUBLE_EQ(day(17)[12], test::makeRecord(2024, 3, 17)[12]);
}

TEST_F(ImportEngineTest, IndexesOutsideTheParametersNeverReachLockOrDate) {
    // 999999 at index 250 is stored as 0. Cells 1 and 1999 leave 251 and 253 at 15 and 2024, the
    // day and year of the record. Index 12 is written normally.
    setTable({{"Datum", "250", "251", "253", "254", "12"}, {"15.03.2024", "999999", "1", "1999", "5", "4"}});
    EXPECT_EQ(run(), ImportEngine::kRowWritten);
    const DiaryRecord stored = day(15);
    EXPECT_DOUBLE_EQ(stored[250], 0.0);
    EXPECT_DOUBLE_EQ(stored[251], 15.0);
    EXPECT_DOUBLE_EQ(stored[253], 2024.0);
    EXPECT_DOUBLE_EQ(stored[12], 4.0);
}

TEST_F(ImportEngineTest, PerValueLoggingAndDebugIndexLines) {
    // Index 21 is both imported (1,00) and then recomputed by its formula to 15,00, so both debug
    // lines appear.
    env.config.debugIndex = 21;
    engine.perValueLogging = true;
    setTable({{"Datum", "12", "21"}, {"15.03.2024", "7,5", "1"}});
    EXPECT_EQ(run(), ImportEngine::kRowWritten);
    EXPECT_EQ(logCount("* Index 12 importiert: 7,50"), 1);
    EXPECT_EQ(logCount("* Index 21 importiert: 1,00"), 1);
    EXPECT_EQ(logCount("Import : DebugIndex 21 = 1,00"), 1);
    EXPECT_EQ(logCount("Nach Formel : DebugIndex 21 = 15,00"), 1);

    // Interactive imports never log single values.
    setTable({{"Datum", "12"}, {"16.03.2024", "2"}});
    EXPECT_EQ(run(ImportMode::Interactive), ImportEngine::kRowWritten);
    EXPECT_EQ(logCount("* Index 12 importiert: 2,00"), 0);
}

TEST_F(ImportEngineTest, AnotherPlantsDefinitionsAreNotUsedForFormulas) {
    // Plant 2 has a formula on index 21 that plant 1's record must not see; whatever was
    // loaded last, the row is computed with plant 1's definitions.
    env.makePlantDir(2);
    // Plant 2's formula for 21 would give 1007.5. Its definitions are loaded last, yet 21 still
    // equals 15 = 7.5 * 2 from plant 1's formula.
    test::writeFile(env.config.plantDir(2) + "/XNAM32.TGB",
                    encodeParameterFile({test::acquisitionEntry(21, 1, QStringLiteral("W00012+1000"))}));
    Init_Names(env.ctx, env.params, "@_ANL2");
    setTable({{"Datum", "12"}, {"15.03.2024", "7,5"}});
    EXPECT_EQ(run(), ImportEngine::kRowWritten);
    EXPECT_NEAR(day(15)[21], 15.0, 1e-9);

    // Definitions that cannot be loaded: values go in, formulas stay as they were.
    QFile::remove(plantDir + "/XNAM32.TGB");
    Init_Names(env.ctx, env.params, "@_ANL2");
    setTable({{"Datum", "12"}, {"16.03.2024", "7,5"}});
    EXPECT_EQ(run(), ImportEngine::kRowWritten);
    EXPECT_DOUBLE_EQ(day(16)[12], 7.5);
    EXPECT_DOUBLE_EQ(day(16)[21], test::makeRecord(2024, 3, 16)[21]);
}

}  // namespace
}  // namespace karstell
