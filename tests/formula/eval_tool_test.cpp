// karstell-data eval, as operators and scripts call it.
#include <gtest/gtest.h>

#include <QProcess>

#include "support/test_env.h"

namespace karstell {
namespace {

using test::ToolRun;

// Prepends the "eval" subcommand to the arguments and runs the tool through test::runData, giving
// back its exit code, standard output and standard error.
ToolRun runEval(const QStringList& args) { return test::runData(QStringList{"eval"} + args); }

// Each row passes the formula first, then "n=value" for today's values and "prev:n=value" for
// yesterday's, and expects the result with ten decimals followed by any "log: " lines. For
// example, "D00005*1" with 15 today and 990 yesterday prints 15. "S00007*1" at index 8 prints 5 on
// 01.03.2024 and 105 (5 plus yesterday's 100) on 02.03.2024.
TEST(EvalTool, PrintsTheResultAndTheLogLines) {
    struct Row {
        QStringList args;
        QString out;
    };
    const std::vector<Row> rows = {
        {{"D00005*1", "5=15", "prev:5=990"}, "15.0000000000\n"},
        {{"D00005", "5=130,5", "prev:5=100.25"}, "30.2500000000\n"},
        {{"W00001+W00002", "1=5"}, "-999.0000000000\n"},
        {{"--keep", "W00001+W00002", "1=5", "2=-"}, "5.0000000000\n"},
        {{"--index", "8", "--date", "01.03.2024", "S00007*1", "7=5", "prev:8=100"}, "5.0000000000\n"},
        {{"--index", "8", "--date", "02.03.2024", "S00007*1", "7=5", "prev:8=100"}, "105.0000000000\n"},
        {{"-W00001", "1=-5"}, "5.0000000000\n"},
        {{"W0001A", "1=7"}, "7.0000000000\nlog: Falscher Index für Berechnung !\n"},
        {{"(W00001", "1=1"}, "-999.0000000000\nlog: Klammerfehler in Formel für Index 249 : (W00001\n"},
        {{"--index", "185", "W00001", "1=1", "185=3"}, "3.0000000000\n"},
    };
    for (const Row& r : rows) {
        const ToolRun run = runEval(r.args);
        EXPECT_EQ(run.exitCode, 0) << r.args.join(' ').toStdString() << run.err.toStdString();
        EXPECT_EQ(run.out, r.out) << r.args.join(' ').toStdString();
    }
}

// Every row must end with exit code 2, empty standard output and usage text on standard error. The
// rows cover a missing formula, "--index" without a value or with 0 or 250, the impossible date
// 31.02, a value without "=", value indexes 0 and 251, a non-numeric value and a thousands point.
TEST(EvalTool, RefusesBadArguments) {
    const std::vector<QStringList> rows = {
        {},
        {"--index"},
        {"--index", "0", "W00001"},
        {"--index", "250", "W00001"},
        {"--date", "31.02.2024", "W00001"},
        {"W00001", "1"},
        {"W00001", "0=1"},
        {"W00001", "251=1"},
        {"W00001", "1=abc"},
        {"W00001", "1=1.000,5"},
    };
    for (const QStringList& args : rows) {
        const ToolRun run = runEval(args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("Usage")) << run.err.toStdString();
    }
}

}  // namespace
}  // namespace karstell
