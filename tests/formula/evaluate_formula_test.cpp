/*
 * Tests the layer that connects a ParameterTable to the formula engine. EvaluateFormula looks up
 * the definition of one index and, if it has a formula, computes that index in the current record
 * from the current and previous records. EvaluateFormulasInDisplayOrder walks the table by group,
 * so a later index sees values computed earlier in the same pass. The last test loads the template
 * plant through parseParameterCsv, encodeParameterFile and Init_Names and checks a whole computed
 * day. Engine messages reach env.log, and each history line ends with the engine's text.
 */
#include "formula/evaluate_formula.h"

#include <gtest/gtest.h>

#include <QFile>

#include "diary/init_names.h"
#include "diary/parameter_csv.h"
#include "diary/parameter_entry.h"
#include "support/test_env.h"

namespace karstell {
namespace {

// Wraps the formula in "$F...$", the stored form the engine expects. An empty formula sets none,
// so the index has a definition with nothing to compute. "keep" becomes keepOnMissing.
ParameterDefinition def(int index, int group, const QString& formula, bool keep = false) {
    ParameterDefinition d;
    d.index = index;
    d.group = group;
    d.keepOnMissing = keep;
    if (!formula.isEmpty()) d.setFormula(QStringLiteral("$F") + formula + '$');
    return d;
}

// Index 10 keeps what it has: W00001+W00002 with value 2 missing gives 5 instead of no value.
// Index 11 (no formula) and index 12 (no definition) both keep the values set before the call.
TEST(EvaluateFormula, UsesTheDefinitionOfTheIndex) {
    test::TestEnv env;
    ParameterTable table;
    table.define(def(10, 1, "W00001+W00002", true));
    table.define(def(11, 1, ""));
    DiaryRecord current;
    DiaryRecord previous;
    current[1] = 5;
    current[11] = 42;
    current[12] = 43;
    EvaluateFormula(env.ctx, table, 10, current, previous);
    EvaluateFormula(env.ctx, table, 11, current, previous);  // no formula
    EvaluateFormula(env.ctx, table, 12, current, previous);  // not defined
    EXPECT_DOUBLE_EQ(current[10], 5);                        // kept although value 2 is missing
    EXPECT_DOUBLE_EQ(current[11], 42);
    EXPECT_DOUBLE_EQ(current[12], 43);
}

// With debugIndex 10, the formula is traced before evaluation and the result after it, with the
// bad-reference line in between. The result 3 is printed with a decimal comma as "3,00".
TEST(EvaluateFormula, LogsThroughTheServerLogWithTheDebugIndex) {
    test::TestEnv env;
    env.config.debugIndex = 10;
    ParameterTable table;
    table.define(def(10, 1, "W0001A"));
    DiaryRecord current;
    DiaryRecord previous;
    current[1] = 3;
    EvaluateFormula(env.ctx, table, 10, current, previous);
    EXPECT_DOUBLE_EQ(current[10], 3);
    ASSERT_EQ(env.log.history().size(), 3);
    EXPECT_TRUE(env.log.history().at(0).endsWith("> Formel : DebugIndex 10 : $FW0001A$"));
    EXPECT_TRUE(env.log.history().at(1).endsWith("> Falscher Index für Berechnung !"));
    EXPECT_TRUE(env.log.history().at(2).endsWith("> Formel : DebugIndex 10 = 3,00"));
}

// Definition order does not decide evaluation order. Index 3 is defined first, but it is in group
// 2, so it runs after index 2 of group 1 and sees 2, giving 20. Index 4 in group 0 keeps the empty
// record's -999.
TEST(EvaluateFormula, DisplayOrderSeesValuesComputedBeforeAndSkipsGroupZero) {
    test::TestEnv env;
    ParameterTable table;
    table.define(def(3, 2, "W00002*10"));  // group 2: computed after index 2
    table.define(def(2, 1, "W00001+1"));
    table.define(def(4, 0, "W00001"));  // group 0 is not walked
    DiaryRecord current;
    DiaryRecord previous;
    current[1] = 1;
    EvaluateFormulasInDisplayOrder(env.ctx, table, current, previous);
    EXPECT_DOUBLE_EQ(current[2], 2);
    EXPECT_DOUBLE_EQ(current[3], 20);
    EXPECT_DOUBLE_EQ(current[4], -999);
}

// The demo plant of templates/ loads cleanly and computes a plausible day.
TEST(EvaluateFormula, DemoPlantDay) {
    test::TestEnv env;
    QFile csv(QStringLiteral(KARSTELL_SOURCE_DIR "/templates/XNAM32.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    std::vector<ParameterEntry> entries;
    QString error;
    ASSERT_TRUE(parseParameterCsv(QString::fromUtf8(csv.readAll()), entries, &error)) << error.toStdString();
    const QString plant = env.makePlantDir(1);
    test::writeFile(plant + "/XNAM32.TGB", encodeParameterFile(entries));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KARSTELL_SOURCE_DIR "/templates/LIMITS.INI"), plant + "/LIMITS.INI"));
    // With online acquisition off, the expected log reports 0 online values.
    env.ctx.run.onlineAcquisition = false;
    ASSERT_TRUE(Init_Names(env.ctx, env.params, "@_ANL1"));
    // The request lists are the acquisition's business: loading writes none.
    const QStringList expectedLog = {"Anlage 1 wieder initialisiert. 0 Onlinewerte gefunden.",
                                     "10 Importwerte gefunden."};
    ASSERT_EQ(env.log.history().size(), expectedLog.size());
    for (int i = 0; i < expectedLog.size(); ++i) EXPECT_TRUE(env.log.history().at(i).endsWith(expectedLog.at(i)));

    const ParameterTable& t = env.params;
    // The template defines 35 values, and the two formulas checked show the stored "$F...$" form
    // with decimal commas.
    EXPECT_EQ(t.valueCount(), 35);
    EXPECT_TRUE(t.autoValue(15));
    EXPECT_EQ(t.definition(5)->formula(), "$FD00004*1$");
    EXPECT_EQ(t.definition(24)->formula(), "$FV00019*-999,0|10,0:1,0/0,0$");

    // Yesterday holds the counters and the running totals, and today the readings. Worked results:
    // 5 = 102500 - 100000; 6 = 2000 + 2500; 17 = 400 / 4; 21 = (400 - 30) / 400 * 100; 22 = (40 -
    // 2) / 40 * 100; 26 = 51250 - 50000; 29 = 700 + 35.
    DiaryRecord previous;
    previous.setDate(1, 3, 2024);
    previous[4] = 100000;  // inflow counter
    previous[6] = 2000;    // monthly inflow so far
    previous[25] = 50000;  // power meter
    previous[29] = 700;    // precipitant this year
    DiaryRecord current;
    current.setDate(2, 3, 2024);
    current[4] = 102500;
    current[8] = 400;   // COD inflow
    current[9] = 40;    // NH4-N inflow
    current[15] = 4;    // dry matter
    current[16] = 400;  // sludge volume
    current[18] = 30;   // COD effluent
    current[19] = 2;    // NH4-N effluent
    current[25] = 51250;
    current[28] = 35;
    const auto linesBefore = env.log.history().size();
    EvaluateFormulasInDisplayOrder(env.ctx, t, current, previous);

    EXPECT_DOUBLE_EQ(current[5], 2500);   // D00004*1
    EXPECT_DOUBLE_EQ(current[6], 4500);   // S00005*1, not the 1st
    EXPECT_DOUBLE_EQ(current[11], 1000);  // 2500 m³ * 400 mg/l
    EXPECT_DOUBLE_EQ(current[13], 2500);  // delivery missing, kept
    EXPECT_DOUBLE_EQ(current[17], 100);   // sludge index
    EXPECT_DOUBLE_EQ(current[21], 92.5);
    EXPECT_DOUBLE_EQ(current[22], 95);
    EXPECT_DOUBLE_EQ(current[23], 1);  // effluent sample present
    EXPECT_DOUBLE_EQ(current[24], 0);  // NH4-N below 10
    EXPECT_DOUBLE_EQ(current[26], 1250);
    EXPECT_DOUBLE_EQ(current[27], 0.5);
    EXPECT_DOUBLE_EQ(current[29], 735);  // S00028*2
    // A plausible day must compute without a single engine message.
    EXPECT_EQ(env.log.history().size(), linesBefore) << env.log.history().join('\n').toStdString();
}

}  // namespace
}  // namespace karstell
