/*
 * Drives runRecalculation on a plant directory of twenty diary days whose parameter definitions
 * come from a CSV, with a scripted UI that answers questions from a queue and collects messages.
 * The tests cover refusals that happen before anything is read, the confirmation question, and
 * all-formula runs compared with a day-by-day EvaluateFormula. They also cover value options for a
 * single index, locked days, missing dates or files, the protocol cap, events during a run and
 * stopping on server close. Where nothing may change, the tests compare the diary's bytes before
 * and after. Saving and formatting of the protocol are tested on their own.
 */
#include "formula/recalculation.h"

#include "base/file_util.h"
#include "diary/init_names.h"
#include "diary/parameter_csv.h"
#include "formula/evaluate_formula.h"
#include "support/test_env.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace karstell {
namespace {

// Index 1 a meter reading, 2 its daily difference, 3 the month's running sum of 2, 4 twice
// the difference; 5 a plain value without formula.
const char kDefinitions[] =
    "1;1;Zaehler;m3;;;;\n"
    "2;1;Menge;m3;;;;D00001\n"
    "3;1;Summe;m3;;;;S00002\n"
    "4;1;Doppelt;m3;;;;W00002*2\n"
    "5;1;Wert;mg/l;;;;\n";

// The CSV is parsed and the entries are encoded into the plant's XNAM32.TGB. The ASSERT returns
// from this void helper on a parse failure, so nothing is written then.
void writeDefinitions(const QString& plantDir, const char* csv) {
    std::vector<ParameterEntry> entries;
    QString error;
    ASSERT_TRUE(parseParameterCsv(QString::fromUtf8(csv), entries, &error)) << error.toStdString();
    test::writeFile(plantDir + "/XNAM32.TGB", encodeParameterFile(entries));
}

using test::dateOf;

// Plant 1: 20 days from 01.01.2024. The meter (1) rises by 10 + n a day; the formula
// values (2..4) are all 0, so every formula day changes; value 5 is n with gaps.
class RecalculationTest : public ::testing::Test {
protected:
    // Record n gets meter 1000 + n(n+21)/2, so the rise from day n-1 to day n is n + 10. For n = 4
    // that is 1050 - 1036 = 14. Indexes 2 to 4 are stored as 0, so every formula day differs from
    // its computed value.
    RecalculationTest() {
        plantDir = env.makePlantDir(1);
        writeDefinitions(plantDir, kDefinitions);
        std::vector<DiaryRecord> records;
        for (int n = 0; n < 20; ++n) {
            DiaryRecord r = test::makeRecord(2024, 1, 1 + n, false);
            r[1] = 1000.0 + n * (n + 21) / 2.0;
            r[2] = r[3] = r[4] = 0.0;
            // Days 0, 4, 8, 12 and 16 get the no-value marker and the other days get n, so index 5
            // has regular gaps.
            r[5] = n % 4 == 0 ? data32::kNoValue : n;
            records.push_back(r);
        }
        test::writeRecords(diary(), records);
    }

    QString diary() const { return plantDir + "/DATA32.TGB"; }
    std::vector<DiaryRecord> stored() const { return test::readRecords(diary()); }

    // Uses the overload without UI or protocol callback. The answers come from the yes/no queue
    // that runAll and runIndex fill before calling.
    RecalculationResult run(RecalculationOptions options, TDateTime start, TDateTime end) {
        RecalculationRequest request;
        request.plantDirName = QStringLiteral("@_ANL1");
        request.start = start;
        request.end = end;
        request.options = options;
        return runRecalculation(env.ctx, env.params, request);
    }
    RecalculationResult runAll(TDateTime start, TDateTime end) {
        // The all-formula run asks for confirmation first. Without this queued Yes it would end as
        // NotConfirmed.
        env.ui.yesNoAnswers.push_back(true);  // "Wirklich ALLE ..."
        RecalculationOptions o;
        o.allFormulas = true;
        return run(o, start, end);
    }
    RecalculationResult runIndex(RecalculationOptions o, TDateTime start, TDateTime end) {
        env.ui.yesNoAnswers.push_back(true);  // "Werte für den Index ..."
        return run(o, start, end);
    }

    // The environment's date is 15.03.2024, after all of the fixture's diary days.
    test::TestEnv env{2024, 3, 15};
    QString plantDir;
};

// When start lies after end, the question is still asked with the start date, but no day is read
// and the run reports completion with the file unchanged.
TEST_F(RecalculationTest, StartAfterEndChangesNothingAndCompletes) {
    const QByteArray before = test::readFile(diary());
    const RecalculationResult r = runAll(dateOf(2024, 1, 10), dateOf(2024, 1, 5));
    EXPECT_TRUE(r.completed());
    EXPECT_EQ(r.daysRead, 0);
    EXPECT_EQ(env.ui.messages, QStringList{"Neuberechnung abgeschlossen."});
    EXPECT_EQ(env.ui.questions, QStringList{"Wirklich ALLE Formelwerte ab dem 10.1.2024 neu berechnen ?"});
    EXPECT_EQ(test::readFile(diary()), before);
}

TEST_F(RecalculationTest, IndexChecksRefuseBeforeAnythingIsRead) {
    struct Case {
        int index;
        const char* message;
    };
    // Indexes 0 and 250 and above, as well as negative ones, are not allowed at all. Index 77 has
    // no definition, and index 5 has one without a formula. Each case is refused before any
    // question is asked.
    const Case cases[] = {
        {0, "Dieser Index ist nicht zulässig !"},
        {250, "Dieser Index ist nicht zulässig !"},  // the lock mark
        {253, "Dieser Index ist nicht zulässig !"},  // the year
        {-3, "Dieser Index ist nicht zulässig !"},
        {77, "Dieser Index wird nicht benutzt und\r\nkann deshalb nicht berechnet werden !"},
        {5, "Dieser Index enthält keine Formel und\r\nkann deshalb nicht berechnet werden !"},
    };
    const QByteArray before = test::readFile(diary());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Messages are cleared per case so that each case sees exactly its own refusal.
        env.ui.messages.clear();
        RecalculationOptions o;
        o.index = c.index;
        const RecalculationResult r = run(o, dateOf(2024, 1, 1), dateOf(2024, 1, 20));
        EXPECT_EQ(r.outcome, RecalculationOutcome::Refused);
        EXPECT_EQ(env.ui.messages, QStringList{QString::fromUtf8(c.message)});
    }
    EXPECT_TRUE(env.ui.questions.isEmpty());
    EXPECT_EQ(test::readFile(diary()), before);

    // A formula index announces its formula and asks before the run.
    RecalculationOptions o;
    o.index = 2;
    // A single formula index first shows its name, unit and formula, then asks the question; the
    // empty answer queue counts as No.
    const RecalculationResult r = run(o, dateOf(2024, 1, 3), dateOf(2024, 1, 20));  // answered No
    EXPECT_EQ(r.outcome, RecalculationOutcome::NotConfirmed);
    EXPECT_EQ(env.ui.messages.last(), "Werte für >     Menge(m3)\r\nwerden neu berechnet. Formel = D00001");
    EXPECT_EQ(env.ui.questions, QStringList{"Werte für den Index 2 ab dem 3.1.2024 neu berechnen ?"});
    EXPECT_EQ(test::readFile(diary()), before);
}

TEST_F(RecalculationTest, OptionsForAllIndexesAreRefused) {
    // Each pass sets exactly one option that works only on a single index. Option 3 (setMissing)
    // gets its own message.
    for (int which = 0; which < 4; ++which) {
        env.ui.messages.clear();
        RecalculationOptions o;
        o.allFormulas = true;
        o.removeZeros = which == 0;
        o.removeAll = which == 1;
        o.removeOutliers = which == 2;
        o.setMissing = which == 3;
        EXPECT_EQ(run(o, dateOf(2024, 1, 1), dateOf(2024, 1, 2)).outcome, RecalculationOutcome::Refused);
        EXPECT_EQ(env.ui.messages, QStringList{which == 3 ? "Sie können nur einzelne Indizes auf Null setzen !"
                                                          : "Sie können nur einzelne Indizes löschen !"});
    }
}

// The expected values are built by evaluating indexes 1 to 249 on records 4 to 14 in order. Each
// record uses its predecessor as already recomputed, so the running sum at index 3 accumulates the
// new differences.
TEST_F(RecalculationTest, AllFormulasOverAPeriodMatchTheDayByDayComputation) {
    // Expected: each day computed on the day before as already computed.
    ParameterTable table;
    ASSERT_TRUE(Init_Names(env.ctx, table, QStringLiteral("@_ANL1")));
    std::vector<DiaryRecord> expected = stored();
    for (std::size_t n = 4; n < 15; ++n) {
        for (int i = 1; i <= 249; ++i) EvaluateFormula(env.ctx, table, i, expected[n], expected[n - 1]);
    }
    const RecalculationResult r = runAll(dateOf(2024, 1, 5), dateOf(2024, 1, 15));
    EXPECT_TRUE(r.completed());
    // From 05.01 to 15.01 inclusive is eleven days, and every one of them is written.
    EXPECT_EQ(r.daysWritten, 11);
    const std::vector<DiaryRecord> after = stored();
    for (std::size_t n = 0; n < after.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(after[n].values(), expected[n].values());
    }
    // The meter rises by 10 + n: the difference of day n is 10 + n, the sum runs from day 5.
    EXPECT_DOUBLE_EQ(after[4][2], 14.0);
    EXPECT_DOUBLE_EQ(after[5][3], 14.0 + 15.0);
    // Index 4 is twice the difference: on record 14 that is 2 × (10 + 14) = 48.
    EXPECT_DOUBLE_EQ(after[14][4], 48.0);
    // The correction notice follows the completion message because values changed while the
    // protocol was on.
    EXPECT_EQ(env.ui.messages,
              (QStringList{"Neuberechnung abgeschlossen.",
                           "Korrekturen waren notwendig !\r\nBitte Neuberechnung nochmals durchführen."}));
    // A protocol line holds the name, the index, the zero-based record number with its date, and
    // the new and old values with two decimals.
    EXPECT_EQ(r.protocol.first(), "Menge (Index=2), Satz Nr. 4 / 05.01.2024 = 14,00 (alt = 0,00)");
    EXPECT_EQ(r.valuesChanged, r.protocol.size());

    // A second run finds nothing to correct: no protocol line, no correction notice.
    env.ui.messages.clear();
    const QByteArray before = test::readFile(diary());
    // The second run starts one day later, on values that are already right, so neither the
    // protocol nor the file changes.
    const RecalculationResult again = runAll(dateOf(2024, 1, 6), dateOf(2024, 1, 15));
    EXPECT_TRUE(again.completed());
    EXPECT_TRUE(again.protocol.isEmpty());
    EXPECT_FALSE(again.correctionNotice);
    EXPECT_EQ(env.ui.messages, QStringList{"Neuberechnung abgeschlossen."});
    EXPECT_EQ(test::readFile(diary()), before);
}

TEST_F(RecalculationTest, ValueOptionsOfOneIndex) {
    // Reads index 5 of every stored record, in file order.
    auto values5 = [this] {
        std::vector<double> v;
        for (const DiaryRecord& r : stored()) v.push_back(r[5]);
        return v;
    };
    const std::vector<double> original = values5();
    const double nv = data32::kNoValue;
    struct Case {
        const char* what;
        RecalculationTexts texts;
        std::function<double(double)> expect;
    };
    // Builds texts for index "5" and lets the lambda set the remaining fields.
    // parseRecalculationTexts then turns them into options, as user input would be.
    auto texts = [](auto set) {
        RecalculationTexts t;
        t.index = QStringLiteral("5");
        set(t);
        return t;
    };
    const Case cases[] = {
        {"replacement that is no number", texts([](auto& t) {
             t.setMissing = true;
             t.replacement = QStringLiteral("abc");
         }),
         [](double v) { return data32::isNoValue(v) ? 0.0 : v; }},
        {"delete and replace: only the replacement", texts([](auto& t) {
             t.setMissing = true;
             t.removeAll = true;
             t.replacement = QStringLiteral("7");
         }),
         [](double v) { return data32::isNoValue(v) ? 7.0 : v; }},
        {"delete all", texts([](auto& t) { t.removeAll = true; }), [nv](double) { return nv; }},
        {"outliers inside typed bounds", texts([](auto& t) {
             t.removeOutliers = true;
             t.minimum = QStringLiteral("2,5");
             t.maximum = QStringLiteral("x");  // unreadable: 999998
         }),
         [nv](double v) { return v < 2.5 ? nv : v; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restore the fixture's values first.
        auto records = stored();
        // Each case starts from the fixture's values, because the case before it rewrote index 5.
        for (std::size_t n = 0; n < records.size(); ++n) records[n][5] = original[n];
        test::writeRecords(diary(), records);
        const RecalculationResult r =
            runIndex(parseRecalculationTexts(c.texts), dateOf(2024, 1, 1), dateOf(2024, 1, 20));
        EXPECT_TRUE(r.completed());
        const std::vector<double> after = values5();
        for (std::size_t n = 0; n < after.size(); ++n) EXPECT_DOUBLE_EQ(after[n], c.expect(original[n])) << n;
        // Nothing else moved: value 2 keeps its 0.
        EXPECT_EQ(stored()[3][2], 0.0);
    }
}

// Without typed bounds, ±999999 are removed, while 999998, the no-value marker and 0 stay. Only
// the two removals count as changes and appear in the protocol, for records 1 and 2 (02.01 and
// 03.01).
TEST_F(RecalculationTest, DefaultOutlierBoundsKeepTheNoValueMarker) {
    auto records = stored();
    records[1][5] = 999999.0;
    records[2][5] = -999999.0;
    records[3][5] = 999998.0;
    records[4][5] = data32::kNoValue;
    records[5][5] = 0.0;
    test::writeRecords(diary(), records);
    RecalculationTexts t;
    t.index = QStringLiteral("5");
    t.removeOutliers = true;
    const RecalculationResult r = runIndex(parseRecalculationTexts(t), dateOf(2024, 1, 1), dateOf(2024, 1, 20));
    EXPECT_TRUE(r.completed());
    const auto after = stored();
    EXPECT_EQ(after[1][5], data32::kNoValue);
    EXPECT_EQ(after[2][5], data32::kNoValue);
    EXPECT_EQ(after[3][5], 999998.0);
    EXPECT_EQ(after[4][5], data32::kNoValue);
    EXPECT_EQ(after[5][5], 0.0);
    EXPECT_EQ(r.valuesChanged, 2);
    EXPECT_EQ(r.protocol, (QStringList{"Wert (Index=5), Satz Nr. 1 / 02.01.2024 = -999,00 (alt = 999999,00)",
                                       "Wert (Index=5), Satz Nr. 2 / 03.01.2024 = -999,00 (alt = -999999,00)"}));
}

TEST_F(RecalculationTest, ZeroValuesAreRemovedWithoutTheCorrectionNotice) {
    auto records = stored();
    // 0.000001 is removed as a zero, while -0.00002 is kept. Its old value prints as "0,00" in the
    // protocol.
    records[6][5] = 0.000001;
    records[7][5] = -0.00002;
    test::writeRecords(diary(), records);
    RecalculationOptions o;
    o.index = 5;
    o.removeZeros = true;
    const RecalculationResult r = runIndex(o, dateOf(2024, 1, 1), dateOf(2024, 1, 20));
    EXPECT_EQ(stored()[6][5], data32::kNoValue);
    EXPECT_EQ(stored()[7][5], -0.00002);
    // Listed, but removing zeros never asks for another run.
    EXPECT_EQ(r.protocol, QStringList{"Wert (Index=5), Satz Nr. 6 / 07.01.2024 = -999,00 (alt = 0,00)"});
    EXPECT_FALSE(r.correctionNotice);
    EXPECT_EQ(env.ui.messages, QStringList{"Neuberechnung abgeschlossen."});
}

// With the protocol off, values still change, but no lines are collected and no correction notice
// appears.
TEST_F(RecalculationTest, WithoutProtocolThereIsNoCorrectionNotice) {
    env.ui.yesNoAnswers.push_back(true);
    RecalculationOptions o;
    o.allFormulas = true;
    o.writeProtocol = false;
    const RecalculationResult r = run(o, dateOf(2024, 1, 1), dateOf(2024, 1, 20));
    EXPECT_TRUE(r.completed());
    EXPECT_GT(r.valuesChanged, 0);
    EXPECT_TRUE(r.protocol.isEmpty());
    EXPECT_EQ(env.ui.messages, QStringList{"Neuberechnung abgeschlossen."});
}

TEST_F(RecalculationTest, ALockedDayIsLeftAsItIsAndTheRunGoesOn) {
    auto records = stored();
    // Setting the lock index of record 9 (10.01.2024) to 999999 makes the run refuse that day.
    records[9][data32::kLockIndex] = 999999.0;
    test::writeRecords(diary(), records);
    const RecalculationResult r = runAll(dateOf(2024, 1, 5), dateOf(2024, 1, 15));
    EXPECT_TRUE(r.completed());
    // Eleven days are in the range, the locked one is refused and the other ten are written.
    EXPECT_EQ(r.daysRefused, 1);
    EXPECT_EQ(r.daysWritten, 10);
    const auto after = stored();
    EXPECT_EQ(after[9].values(), records[9].values());
    EXPECT_TRUE(env.log.contains(QStringLiteral(" : Datensatz gesperrt !  10.1.2024")));
    // The days after it are computed on the locked day as it stands.
    EXPECT_DOUBLE_EQ(after[10][2], 20.0);
    EXPECT_DOUBLE_EQ(after[10][3], after[9][3] + 20.0);
    // The protocol lists what was written; the locked day gets one line of its own.
    const QString locked = QStringLiteral("Satz Nr. 9 / 10.01.2024 : Datensatz gesperrt, nicht neu berechnet !");
    EXPECT_EQ(r.protocol.count(locked), 1);
    int listedValues = 0;
    for (const QString& line : r.protocol) {
        EXPECT_FALSE(line.contains("Satz Nr. 9 / 10.01.2024 =")) << line.toStdString();
        if (line.contains(" (alt = ")) ++listedValues;
    }
    // valuesChanged counts only value lines, not the line for the locked day.
    EXPECT_EQ(r.valuesChanged, listedValues);
    EXPECT_TRUE(r.correctionNotice);

    // Run again: everything writable is right now. The locked day still differs from what
    // its formulas give, but it is not written, so it asks for no further run.
    env.ui.messages.clear();
    // The second run lists only the locked day, changes nothing and asks for no further run.
    const RecalculationResult again = runAll(dateOf(2024, 1, 5), dateOf(2024, 1, 15));
    EXPECT_TRUE(again.completed());
    EXPECT_EQ(again.protocol, QStringList{locked});
    EXPECT_EQ(again.valuesChanged, 0);
    EXPECT_FALSE(again.correctionNotice);
    EXPECT_EQ(env.ui.messages, QStringList{"Neuberechnung abgeschlossen."});
}

TEST_F(RecalculationTest, DatesOutsideTheDiaryStopTheRun) {
    const QByteArray before = test::readFile(diary());
    // The end date is looked up and reported when the start is in the diary. A start before the
    // first diary day is reported as such, and the file stays the same in both cases.
    EXPECT_EQ(runAll(dateOf(2024, 1, 1), dateOf(2024, 2, 1)).outcome, RecalculationOutcome::DateNotFound);
    EXPECT_EQ(env.ui.messages.last(), "Ende-Datum nicht in der Datenbank gefunden !");
    EXPECT_EQ(runAll(dateOf(2023, 12, 1), dateOf(2024, 1, 3)).outcome, RecalculationOutcome::DateNotFound);
    EXPECT_EQ(env.ui.messages.last(), "Start-Datum nicht in der Datenbank gefunden !");
    EXPECT_EQ(test::readFile(diary()), before);
}

TEST_F(RecalculationTest, TheProtocolIsCappedAt2000LinesAndANotice) {
    // 2100 days from 01.01.2020. Deleting index 5 changes every day, which is more than the
    // protocol keeps.
    test::writeDiary(diary(), 2020, 1, 1, 2100);
    RecalculationOptions o;
    o.index = 5;
    o.removeAll = true;
    env.ui.yesNoAnswers.push_back(true);
    QStringList seen;
    RecalculationRequest request;
    request.plantDirName = QStringLiteral("@_ANL1");
    request.start = dateOf(2020, 1, 1);
    request.end = dateOf(2020, 1, 1) + 2099;
    request.options = o;
    // The full overload takes the UI, an empty argument and a callback that receives every
    // protocol line as it is added.
    const RecalculationResult r =
        runRecalculation(env.ctx, env.params, request, env.ui, {}, [&](const QString& line) { seen << line; });
    EXPECT_TRUE(r.completed());
    EXPECT_EQ(seen, r.protocol);  // every line as it was added
    EXPECT_EQ(r.valuesChanged, 2100);
    // 2000 value lines (records 0 to 1999) plus one closing notice. valuesChanged still counts all
    // 2100.
    ASSERT_EQ(r.protocol.size(), 2001);
    EXPECT_TRUE(r.protocol[1999].startsWith("Wert (Index=5), Satz Nr. 1999 / "));
    EXPECT_EQ(r.protocol.last(), "...mehr Werte wurden neu berechnet !");
    for (const DiaryRecord& rec : stored()) EXPECT_EQ(rec[5], data32::kNoValue);
}

TEST_F(RecalculationTest, TheRunKeepsItsOwnDefinitionsWhileEventsRun) {
    // Plant 2 defines value 2 differently; a request that loads it arrives during the run.
    const QString plant2 = env.makePlantDir(2);
    // Plant 2 defines index 2 as the meter times zero. If the run used these definitions, the
    // differences would all become 0.
    writeDefinitions(plant2, "2;1;Anders;m3;;;;W00001*0\n");
    // The timer fires while the run processes events. It reloads env.params for plant 2 in the
    // middle of the run.
    QTimer::singleShot(0, [this] { Init_Names(env.ctx, env.params, QStringLiteral("@_ANL2")); });
    const RecalculationResult r = runAll(dateOf(2024, 1, 2), dateOf(2024, 1, 20));
    EXPECT_TRUE(r.completed());
    EXPECT_EQ(env.params.plantDirName(), "@_ANL2");  // the load did happen
    const auto after = stored();
    // Every day still gets the plant 1 difference 10 + n, so the run kept the definitions it
    // loaded at its start.
    for (std::size_t n = 1; n < after.size(); ++n) EXPECT_DOUBLE_EQ(after[n][2], 10.0 + static_cast<double>(n)) << n;
}

TEST_F(RecalculationTest, AClosingServerStopsTheRunAfterTheCurrentDay) {
    // The flag is set at the first event processing, which happens after the first day is written.
    QTimer::singleShot(0, [this] { env.ctx.flags.closePending = true; });
    const RecalculationResult r = runAll(dateOf(2024, 1, 2), dateOf(2024, 1, 20));
    EXPECT_EQ(r.outcome, RecalculationOutcome::StoppedByClose);
    EXPECT_EQ(r.daysWritten, 1);
    EXPECT_TRUE(env.ui.messages.isEmpty());  // nothing modal while the server closes
    EXPECT_TRUE(
        env.log.contains(QStringLiteral("Neuberechnung abgebrochen (Server wird beendet) nach dem 02.01.2024")));
    const auto after = stored();
    // Only 02.01 was recomputed (10 + 1 = 11), and 03.01 keeps its stored 0. The data-management
    // flag is cleared again on the way out.
    EXPECT_DOUBLE_EQ(after[1][2], 11.0);
    EXPECT_EQ(after[2][2], 0.0);
    EXPECT_FALSE(env.ctx.flags.dataManagement);
}

TEST_F(RecalculationTest, AMissingDiaryOrAPlantNameOutsideTheDataDirectoryIsReported) {
    const QByteArray before = test::readFile(diary());
    // Names that climb out of the data directory, or that name no existing plant directory, fail
    // to open without touching the diary.
    for (const char* plant : {"../@_ANL1", "@_ANL1/..", "@_ANL01"}) {
        SCOPED_TRACE(plant);
        // The answer queue is reset each pass so that an unused Yes cannot carry over into the
        // next case.
        env.ui.yesNoAnswers = {true};
        RecalculationRequest request;
        request.plantDirName = QString::fromUtf8(plant);
        request.start = dateOf(2024, 1, 1);
        request.end = dateOf(2024, 1, 2);
        request.options.allFormulas = true;
        EXPECT_EQ(runRecalculation(env.ctx, env.params, request).outcome, RecalculationOutcome::OpenFailed);
        EXPECT_TRUE(env.ui.messages.last().startsWith("Fehler beim Öffnen von : "));
    }
    EXPECT_EQ(test::readFile(diary()), before);
    // With the diary removed, even the valid plant fails to open.
    QFile::remove(diary());
    EXPECT_EQ(runAll(dateOf(2024, 1, 1), dateOf(2024, 1, 2)).outcome, RecalculationOutcome::OpenFailed);
    EXPECT_TRUE(env.ui.messages.last().startsWith("Fehler beim Öffnen von : "));
}

TEST(RecalculationProtocol, SavedAndLoadedInTheDataDirectory) {
    test::TestEnv env;
    const QStringList lines{"Menge (Index=2), Satz Nr. 4 / 05.01.2024 = 14,00 (alt = 0,00)", "Größe ü"};
    // The protocol is written as DATA_CHK.TGB with CRLF after each line and one byte per
    // character, and loading gives back the same lines.
    ASSERT_TRUE(saveProtocol(env.ctx, lines));
    EXPECT_EQ(env.ui.messages, QStringList{"Protokolldatei als  DATA_CHK.TGB  gesichert."});
    EXPECT_EQ(test::readFile(env.path("DATA_CHK.TGB")),
              QByteArray("Menge (Index=2), Satz Nr. 4 / 05.01.2024 = 14,00 (alt = 0,00)\r\nGr\xf6\xdf\x65 \xfc\r\n"));
    EXPECT_EQ(loadProtocol(env.ctx), lines);
}

TEST(RecalculationProtocol, ValuesWithTwoPlacesAtEightDigits) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0,00"},           {-999.0, "-999,00"},         {14.006, "14,01"},           {-0.001, "0,00"},
        {999998.0, "999998,00"}, {1234567.891, "1234567,90"}, {12345678.9, "12345679,00"}, {123456789.0, "1,2345679E8"},
    };
    // Two decimals, rounded (14.006 gives "14,01"). A tiny negative value prints as "0,00" without
    // a sign. From 123456789 on the value is written with an exponent and eight significant
    // digits.
    for (const auto& [value, text] : cases) EXPECT_EQ(formatProtocolValue(value), text) << value;
}

}  // namespace
}  // namespace karstell
