/*
 * Checks the formula engine directly, without a parameter table. A table of cases feeds a
 * parameterized test: each case fills a current and a previous DiaryRecord, wraps its expression
 * in "$F...$" and evaluates it into job.index through evaluateFormulaText with a collecting log.
 * The test then compares the resulting value within 1e-9 and the exact log lines. Further tests
 * cover stored texts that compute nothing, where the expression ends, debug tracing, and
 * classifyExpression's choice of formula kind.
 */
#include "formula/formula_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace karstell {
namespace {

// Keeps every line in order, so a test can compare the full sequence, including that there are
// none.
class CollectingLog final : public FormulaLog {
public:
    void line(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

using Values = std::vector<std::pair<int, double>>;
// The value the engine leaves in an index that has no value. Cases compare against it instead of
// writing -999.
constexpr double kNone = -999.0;

// Current and previous list (index, value) pairs, and indexes not listed keep the record default.
// The defaults give index 249 and 15.03.2024, a day that is neither the first of a month nor 1
// January, so running sums add to yesterday unless a case sets the date.
struct Case {
    const char* name;
    std::string expression;
    Values current;
    Values previous = {};
    double expected = 0;
    std::vector<std::string> log = {};
    bool keep = false;
    int index = 249;
    int day = 15, month = 3, year = 2024;
};

struct Outcome {
    double value;
    std::vector<std::string> log;
};

// Returns the value at c.index after evaluation, not the return value of evaluateFormulaText, so a
// case also checks indexes the engine leaves untouched.
Outcome evaluate(const Case& c) {
    DiaryRecord current;
    DiaryRecord previous;
    current.setDate(c.day, c.month, c.year);
    for (auto [i, v] : c.current) current[i] = v;
    for (auto [i, v] : c.previous) previous[i] = v;
    const std::string stored = "$F" + c.expression + "$";
    FormulaJob job;
    job.index = c.index;
    job.stored = stored;
    job.keepOnMissing = c.keep;
    CollectingLog log;
    evaluateFormulaText(job, current, previous, &log);
    return {current[c.index], log.lines};
}

// Built once as a static, so the reference handed to ValuesIn stays valid. Worked cases:
// difference mode 1 turns 15 after 990 into 15, mode 2 into 0, and mode 0 into -975. Sum mode 1
// restarts on the 1st of the month, while mode 2 restarts only on 1 January. A comparison of 270
// against the limit 270 gives 3, and 269.9 gives 1. Intermediate results keep five decimals, so
// 1/3*3 gives 0.99999.
const std::vector<Case>& cases() {
    // clang-format off
    static const std::vector<Case> all = {
        // Difference to the day before.
        {"DifferenceMode0", "D00005", {{5, 130}}, {{5, 100}}, 30},
        {"DifferenceWithoutYesterday", "D00005", {{5, 130}}, {}, 0},
        {"DifferenceWithoutToday", "D00005", {}, {{5, 100}}, kNone},
        {"DifferenceCounterReset", "D00005*1", {{5, 15}}, {{5, 990}}, 15},
        {"DifferenceCounterNormal", "D00005*1", {{5, 130}}, {{5, 100}}, 30},
        {"DifferenceNeverNegative", "D00005*2", {{5, 15}}, {{5, 990}}, 0},
        {"DifferenceMode2Rising", "D00005*2", {{5, 130}}, {{5, 100}}, 30},
        {"DifferenceUnknownMode", "D00005*7", {{5, 130}}, {{5, 100}}, kNone},
        {"DifferenceNonDigitModeIsMode0", "D00005*X", {{5, 15}}, {{5, 990}}, -975},
        {"DifferenceBadIndex", "D0000X", {{5, 130}}, {}, kNone, {"Falscher Index für Differenz !"}},
        {"DifferenceIndexTooLarge", "D00250", {}, {}, kNone, {"Index für Differenz überschreitet Feldgröße !"}},
        {"DifferenceIndexZero", "D00000", {}, {}, kNone, {"Index für Differenz überschreitet Feldgröße !"}},

        // Running sum of the formula's own index (249 here).
        {"SumRestartsOnFirstOfMonth", "S00007*1", {{7, 5}}, {{249, 100}}, 5, {}, false, 249, 1, 3, 2024},
        {"SumAddsOnSecondOfMonth", "S00007*1", {{7, 5}}, {{249, 100}}, 105, {}, false, 249, 2, 3, 2024},
        {"SumRestartsOnFirstOfJanuary", "S00007*2", {{7, 5}}, {{249, 100}}, 5, {}, false, 249, 1, 1, 2024},
        {"SumGoesOnOverMonthInMode2", "S00007*2", {{7, 5}}, {{249, 100}}, 105, {}, false, 249, 1, 3, 2024},
        {"SumWithoutYesterdaysSum", "S00007", {{7, 5}}, {}, 5},
        {"SumWithoutToday", "S00007", {}, {{249, 100}}, kNone},
        {"SumUnknownMode", "S00007*9", {{7, 5}}, {{249, 100}}, kNone},
        {"SumReadsItsOwnIndexYesterday", "S00007", {{7, 5}}, {{7, 50}, {12, 100}}, 105, {}, false, 12},
        {"SumBadIndex", "S000A7", {}, {}, kNone, {"*** Falscher Index für Summe !"}},
        {"SumIndexOutOfRange", "S00000", {}, {}, kNone, {"*** Index für Differenz überschreitet Feldgröße !"}},

        // Comparison.
        {"ComparisonAtLimit", "V00003*-999,0|270,0:3,0/1,0", {{3, 270}}, {}, 3},
        {"ComparisonBelowLimit", "V00003*-999,0|270,0:3,0/1,0", {{3, 269.9}}, {}, 1},
        {"ComparisonWithoutValue", "V00003*-999,0|270,0:3,0/1,0", {}, {}, kNone},
        {"ComparisonOwnLimits", "V00019*-999,0|10,0:1,0/0,0", {{19, 12.5}}, {}, 1},
        {"ComparisonMissingSeparator", "V00003", {{3, 1}}, {}, kNone,
         {"Fehlerhafter Vergleichsstring in Vergleichsberechnung !"}},
        {"ComparisonBadNumber", "V00003*a|1:2/3", {{3, 1}}, {}, kNone, {"StrToFloat-Fehler in Vergleichsberechnung !"}},
        {"ComparisonPointIsNoDecimalMark", "V00003*1.5|1:2/3", {{3, 1}}, {}, kNone,
         {"StrToFloat-Fehler in Vergleichsberechnung !"}},
        {"ComparisonBadIndex", "V0000X*1|2:3/4", {{3, 1}}, {}, kNone, {"Falscher Index für Vergleich !"}},
        {"ComparisonIndexTooLarge", "V00300*1|2:3/4", {}, {}, kNone, {"Index für Vergleich überschreitet Feldgröße !"}},

        // Presence tests.
        {"NMissingIsOne", "N00004", {}, {}, 1},
        {"JMissingIsZero", "J00004", {}, {}, 0},
        {"JPresentIsOne", "J00004", {{4, 0}}, {}, 1},
        {"NPresentIsZero", "N00004", {{4, 7}}, {}, 0},
        {"PresenceBadIndex", "N0000X", {}, {}, -1, {"Falscher Index für Logik !"}},
        {"PresenceIndexTooLarge", "J00250", {}, {}, -1, {"Index für Logik überschreitet Feldgröße !"}},

        // Arithmetic: missing operands, KeepOnMissing, divisors.
        {"SumOperandMissing", "W00001+W00002", {{1, 5}}, {}, kNone},
        {"SumOperandMissingKept", "W00001+W00002", {{1, 5}}, {}, 5, {}, true},
        {"AllOperandsMissingKept", "W00001+W00002", {}, {}, kNone, {}, true},
        {"DivisionByZero", "W00001/W00002", {{1, 5}, {2, 0}}, {}, kNone},
        {"DivisionByZeroKept", "W00001/W00002", {{1, 5}, {2, 0}}, {}, 5, {}, true},
        {"DivisorMissingKeptCountsAsOne", "W00001/W00002", {{1, 5}}, {}, 5, {}, true},
        {"DivisorNearZero", "W00001/0,000001", {{1, 5}}, {}, kNone},
        {"DividendMissingKept", "W00001/W00002", {{2, 4}}, {}, 0, {}, true},
        {"SingleOperandMissingEvenWhenKept", "W00001", {}, {}, kNone, {}, true},
        {"NumbersOnly", "2+3", {}, {}, kNone},

        // Arithmetic: order, parentheses and five-decimal intermediate results.
        {"ParenthesesFirstFiveDecimals", "2*(W00001-W00002)", {{1, 1}, {2, 1.333333333}}, {}, -0.66666},
        {"ProductBeforeSum", "W00001+W00002*W00003", {{1, 1}, {2, 2}, {3, 3}}, {}, 7},
        {"LeftToRightSubtraction", "W00001-3-2", {{1, 10}}, {}, 5},
        {"LeftToRightDivision", "W00001/4*2", {{1, 10}}, {}, 5},
        {"IntermediateRounding", "W00001/3*3", {{1, 1}}, {}, 0.99999},
        {"NegativeFirstTermMoves", "-5+W00001", {{1, 3}}, {}, -2},
        {"NestedParentheses", "((((W00001))))", {{1, 4}}, {}, 4},
        {"MinusBeforeNegativeGroup", "W00001-(W00002-W00003)", {{1, 10}, {2, 2}, {3, 5}}, {}, 13},
        {"LeadingMinusBeforeNegativeGroup", "-(W00001-W00002)", {{1, 2}, {2, 5}}, {}, 3},
        {"NegatedGroupAsFactor", "W00002*-(W00001-W00003)", {{1, 1}, {2, 2}, {3, 4}}, {}, 6},
        {"DemoDegradation", "(W00008-W00018)/W00008*100", {{8, 400}, {18, 30}}, {}, 92.5},

        // Two minus signs in a row mean what the arithmetic says.
        {"MinusNegativeProduct", "W00001-W00002*W00003", {{1, 10}, {2, 2}, {3, -3}}, {}, 16},
        {"NegatedNegativeReference", "-W00001", {{1, -5}}, {}, 5},
        {"NegatedNegativeReferenceInSum", "-W00001-3", {{1, -5}}, {}, 2},
        {"LiteralDoubleMinus", "W00001--W00002", {{1, 1}, {2, 2}}, {}, 3},
        {"MinusNegativeReference", "W00001-W00002", {{1, 1}, {2, -2}}, {}, 3},
        {"PlusNegativeReference", "W00001+W00002", {{1, 1}, {2, -2}}, {}, -1},
        {"ProductWithNegatedNegative", "2*-W00001", {{1, -3}}, {}, 6},

        // Bad references use value 1 and say so.
        {"ReferenceNotANumber", "W0001A", {{1, 7}}, {}, 7, {"Falscher Index für Berechnung !"}},
        {"ReferenceTooLarge", "W00300+0", {{1, 7}}, {}, 7, {"Index für Berechnung überschreitet Feldgröße !"}},
        {"PointAsDecimalMark", "W00001*1.5", {{1, 2}}, {}, -9.999},

        // Unguarded inputs end with no value and one line.
        {"UnbalancedOpen", "(W00001", {{1, 1}}, {}, kNone, {"Klammerfehler in Formel für Index 249 : (W00001"}},
        {"UnbalancedClose", "W00001)", {{1, 1}}, {}, kNone, {"Klammerfehler in Formel für Index 249 : W00001)"}},
        {"ClosedBeforeOpened", ")W00001(", {{1, 1}}, {}, kNone, {"Klammerfehler in Formel für Index 249 : )W00001("}},
        {"ProductTooLarge", "W00001*1000000", {{1, 1000000}}, {}, kNone,
         {"Zahlenbereich überschritten in Formel für Index 249 : W00001*1000000"}},
        {"OperandTooLarge", "W00001+1", {{1, 1e12}}, {}, kNone,
         {"Zahlenbereich überschritten in Formel für Index 249 : W00001+1"}},
        {"DifferenceTooLarge", "D00005", {{5, 9e11}}, {{5, -9e11}}, kNone,
         {"Zahlenbereich überschritten in Formel für Index 249 : D00005"}},
        {"MissingOperand", "W00001*", {{1, 1}}, {}, kNone, {"Fehlerhafte Formel für Index 249 : W00001*"}},
        {"Blanks", "W00001 + 1", {{1, 1}}, {}, kNone, {"Fehlerhafte Formel für Index 249 : W00001 + 1"}},
        {"TripleMinus", "W00001---W00002", {{1, 1}, {2, 1}}, {}, kNone,
         {"Fehlerhafte Formel für Index 249 : W00001---W00002"}},
        {"Overflow", "W00001+" + std::string(200, '9') + "*" + std::string(200, '9'), {{1, 1}}, {}, -998, {"Überlauf !"}},
        {"TooDeep", std::string(70, '(') + "W00001" + std::string(70, ')'), {{1, 1}}, {}, kNone,
         {"Formel für Index 249 zu tief geschachtelt : " + std::string(70, '(') + "W00001" + std::string(70, ')')}},
    };
    // clang-format on
    return all;
}

// One test instance per Case, named after Case::name.
class FormulaCases : public ::testing::TestWithParam<Case> {};

// The 1e-9 tolerance makes five-decimal results such as -0.66666 count exactly. The log is
// compared as a whole, so a missing or extra line fails the case just as a wrong value does.
TEST_P(FormulaCases, GivesTheValueAndTheLogLines) {
    const Case& c = GetParam();
    const Outcome out = evaluate(c);
    EXPECT_NEAR(out.value, c.expected, 1e-9) << c.expression;
    EXPECT_EQ(out.log, c.log) << c.expression;
}

// Google Test requires each generated name to be unique and made of letters, digits or
// underscores, so a new case needs a new plain name.
INSTANTIATE_TEST_SUITE_P(Engine, FormulaCases, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// For each stored text, evaluateFormulaText must return false, leave every value of the record as
// it was, and write no log line. This covers indexes 0, 185 and 250, a text without the leading
// "$F", a text without a closing "$", and an empty text.
TEST(FormulaEngine, LeavesTheValueAloneWhenThereIsNothingToCompute) {
    struct Skip {
        int index;
        std::string stored;
    };
    const std::vector<Skip> skips = {
        {185, "$FW00001$"},                  // annual report values are never computed
        {250, "$FW00001$"},                  // lock flag and date are out of reach
        {0, "$FW00001$"},   {10, "W00001"},  // no "$F"
        {10, "$FW00001"},                    // no closing "$"
        {10, ""},
    };
    for (const Skip& s : skips) {
        DiaryRecord current;
        current[1] = 7;
        DiaryRecord previous;
        const DiaryRecord before = current;
        FormulaJob job;
        job.index = s.index;
        job.stored = s.stored;
        CollectingLog log;
        EXPECT_FALSE(evaluateFormulaText(job, current, previous, &log)) << s.stored;
        EXPECT_EQ(current.values(), before.values()) << s.stored;
        EXPECT_TRUE(log.lines.empty());
    }
}

// Only the text up to the first "$" after "$F" is evaluated: W00001*2 with 4 gives 8, and
// "W00002$" is never read. A null log is accepted here.
TEST(FormulaEngine, ExpressionEndsAtTheFirstDollarAfterF) {
    DiaryRecord current;
    current[1] = 4;
    DiaryRecord previous;
    FormulaJob job;
    job.index = 10;
    job.stored = "$FW00001*2$W00002$";
    EXPECT_TRUE(evaluateFormulaText(job, current, previous, nullptr));
    EXPECT_DOUBLE_EQ(current[10], 8);
}

// The trace prints the stored text before evaluation and the result with two decimals and a
// decimal comma after it: 5 + 1 gives "6,00".
TEST(FormulaEngine, DebugIndexTracesFormulaAndResult) {
    DiaryRecord current;
    current[1] = 5;
    DiaryRecord previous;
    FormulaJob job;
    job.index = 20;
    job.stored = "$FW00001+1$";
    job.debugIndex = 20;
    CollectingLog log;
    evaluateFormulaText(job, current, previous, &log);
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Formel : DebugIndex 20 : $FW00001+1$", "Formel : DebugIndex 20 = 6,00"}));

    // A result that became no value through a missing operand is not traced.
    current[1] = -999;
    log.lines.clear();
    // With value 1 at -999 only the first trace line appears.
    evaluateFormulaText(job, current, previous, &log);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Formel : DebugIndex 20 : $FW00001+1$"}));

    // Other indexes stay silent.
    job.debugIndex = 21;
    log.lines.clear();
    // debugIndex 21 does not match job.index 20, so nothing is logged.
    evaluateFormulaText(job, current, previous, &log);
    EXPECT_TRUE(log.lines.empty());
}

// Classification follows letters, not the first one: a W text that also contains D counts as
// Comparison, and one with J counts as Presence. Only the text built from W references, numbers
// and brackets is Arithmetic.
TEST(FormulaEngine, ClassifiesByLettersInOrder) {
    EXPECT_EQ(classifyExpression("S00001"), FormulaKind::RunningSum);
    EXPECT_EQ(classifyExpression("D00001"), FormulaKind::Difference);
    EXPECT_EQ(classifyExpression("V00001*1|2:3/4"), FormulaKind::Comparison);
    EXPECT_EQ(classifyExpression("W00001+D00002"), FormulaKind::Comparison);
    EXPECT_EQ(classifyExpression("N00001"), FormulaKind::Presence);
    EXPECT_EQ(classifyExpression("W00001+J00002"), FormulaKind::Presence);
    EXPECT_EQ(classifyExpression("W00001*(2-W00002)"), FormulaKind::Arithmetic);
}

}  // namespace
}  // namespace karstell
