/*
 * Runs the karstell-data dump command on diary files written with the test helpers. Each day
 * prints as one line with its date, its record number, a lock marker ("-" for 0 in index 250,
 * "gesperrt" for a nonzero value) and only the values that are present, with a decimal comma. A
 * size that is not a whole number of records or a missing file exits with 1; no file argument
 * exits with 2.
 */
#include "support/test_env.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::ToolRun;

using test::runData;

TEST(DataDump, PrintsOneLinePerDayWithTheValuesPresent) {
    test::TestEnv env;
    std::vector<DiaryRecord> records;
    DiaryRecord a;
    a.setDate(31, 12, 2023);
    a[1] = 7.5;
    a[250] = 0;
    DiaryRecord b;
    b.setDate(1, 1, 2024);
    b[249] = -12.25;
    b[250] = 999999;
    records = {a, b};
    test::writeRecords(env.path("DATA32.TGB"), records);
    const ToolRun r = runData({"dump", env.path("DATA32.TGB")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "31.12.2023 #0 - 1=7,5\n01.01.2024 #1 gesperrt 249=-12,25\n");
}

TEST(DataDump, RejectsBadSizesAndMissingFiles) {
    test::TestEnv env;
    // 2025 bytes is one more than a single 2024-byte record.
    test::writeFile(env.path("bad.TGB"), QByteArray(2025, '\0'));
    const ToolRun bad = runData({"dump", env.path("bad.TGB")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("not a multiple of 2024")) << bad.err.toStdString();
    const ToolRun missing = runData({"dump", env.path("fehlt.TGB")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("cannot open"));
    EXPECT_EQ(runData({"dump"}).exitCode, 2);
}

}  // namespace
}  // namespace karstell
