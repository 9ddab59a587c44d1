// karstell-data demo: the first look at a new installation.
#include "base/file_util.h"
#include "base/server_config.h"
#include "diary/parameter_table.h"
#include "formula/recalculation.h"
#include "support/test_env.h"

#include <QDir>
#include <QLockFile>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::runData;

// A data directory as scripts/run makes it: the shipped templates only.
QString newInstallation(const QTemporaryDir& temp) {
    // A subdirectory, so the test controls the name and the lock file can be placed in it before
    // the run.
    const QString dir = temp.path() + "/demo";
    QDir().mkpath(dir);
    const QString templates = QStringLiteral(KARSTELL_BUILD_TEMPLATES);
    // Only plain files are copied, not subdirectories.
    for (const QString& file : QDir(templates).entryList(QDir::Files))
        copyFile(templates + '/' + file, dir + '/' + file);
    return dir;
}

TEST(DemoData, SameSeedSameDiariesAndTheFormulasAreTheServersOwn) {
    QTemporaryDir temp;
    const QString a = newInstallation(temp);
    const QString from = "01.11.2025";
    ASSERT_EQ(runData({"demo", a, "--from", from, "--seed", "5"}).exitCode, 0);
    // Kept to compare against the rerun with the same seed.
    const QByteArray diary = test::readFile(a + "/@_ANL1/DATA32.TGB");
    const auto records = test::readRecords(a + "/@_ANL1/DATA32.TGB");
    ASSERT_GT(records.size(), 30u);
    TDateTime first = 0;
    // The first day of the generated diary must be the --from date.
    ASSERT_TRUE(records.front().date(first));
    EXPECT_EQ(formatDate(first), from);
    EXPECT_FALSE(test::readRecords(a + "/@_ANL2/DATA32.TGB").empty());
    EXPECT_TRUE(test::readFile(a + "/@_ANL2/XNAM32.TGB").size() > 0);

    // Again from scratch with the same seed: byte for byte the same; another seed differs.
    QDir(a + "/@_ANL1").removeRecursively();
    QDir(a + "/@_ANL2").removeRecursively();
    // The plant directories were removed first, so this run builds them again from nothing.
    ASSERT_EQ(runData({"demo", a, "--from", from, "--seed", "5"}).exitCode, 0);
    EXPECT_EQ(test::readFile(a + "/@_ANL1/DATA32.TGB"), diary);
    // This run goes over the existing directories; a different seed must still give different
    // bytes.
    ASSERT_EQ(runData({"demo", a, "--from", from, "--seed", "6"}).exitCode, 0);
    EXPECT_NE(test::readFile(a + "/@_ANL1/DATA32.TGB"), diary);

    // Recomputing every formula of the period with the server's engine changes nothing.
    ServerConfig config;
    config.startDir = a + '/';
    config.configPath = config.startDir + "karstellserver.ini";
    ManualClock clock;
    // Noon of today, as TestEnv does, because the recalculation below runs up to today.
    clock.set(dateOnly(systemNow()) + 0.5);
    ServerLog log(clock);
    ScriptedUi ui;
    // Eight queued yes answers for any yes/no question the recalculation asks.
    ui.yesNoAnswers = std::deque<bool>(8, true);
    ServerContext ctx(config, log, clock, ui);
    ParameterTable params;
    RecalculationRequest request;
    request.plantDirName = "@_ANL1";
    TDateTime start = 0;
    tryParseDate(from, start);
    request.start = start;
    request.end = dateOnly(systemNow());
    request.options.allFormulas = true;
    const RecalculationResult result = runRecalculation(ctx, params, request, ui);
    EXPECT_TRUE(result.completed()) << result.messages.join(" / ").toStdString();
    EXPECT_GT(result.daysRead, 30);
    // Zero changes means every value the demo stored for a formula equals what the server's own
    // engine computes for it.
    EXPECT_EQ(result.valuesChanged, 0) << result.protocol.join("\n").toStdString();
}

TEST(DemoData, RefusesADirectoryAServerRunsOn) {
    QTemporaryDir temp;
    const QString dir = newInstallation(temp);
    // Holding the instance lock file makes the directory look like one a server is running on;
    // tryLock(0) does not wait.
    QLockFile serverLock(dir + '/' + kInstanceLockFileName);
    ASSERT_TRUE(serverLock.tryLock(0));
    const test::ToolRun run = runData({"demo", dir});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains("a server is running on")) << run.err.toStdString();
    // The tool refuses before creating any plant directory.
    EXPECT_FALSE(QFileInfo::exists(dir + "/@_ANL1"));
}

}  // namespace
}  // namespace karstell
