// karstell-data params-build and params, run as the installation and the operators do.
#include <gtest/gtest.h>

#include <QProcess>

#include "support/test_env.h"

namespace karstell {
namespace {

using test::ToolRun;

using test::runData;

TEST(ParameterTool, BuildsAndListsDefinitions) {
    test::TestEnv env;
    test::writeFile(env.path("x.csv"), QStringLiteral("# demo\n1;1;Wetter;Code;0;0;0;\n"
                                                      "5;2;Zulaufmenge;m³/d;1;1;1;D00004\n")
                                           .toUtf8());
    const ToolRun build = runData({"params-build", env.path("x.csv"), env.path("XNAM32.TGB")});
    ASSERT_EQ(build.exitCode, 0) << build.err.toStdString();
    // params-build turns the two CSV lines into two 178-byte records.
    EXPECT_EQ(test::readFile(env.path("XNAM32.TGB")).size(), 2 * 178);

    const ToolRun list = runData({"params", env.path("XNAM32.TGB")});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    const QStringList lines = list.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("entry index group flags name"));
    // simplified() removes the column padding. "---" marks an entry with no online, import or keep
    // flag, and OIK one with all three.
    EXPECT_EQ(lines[1].simplified(), "1 1 1 --- Wetter Code");
    EXPECT_EQ(lines[2].simplified(), QStringLiteral("2 5 2 OIK Zulaufmenge m³/d D00004"));
}

TEST(ParameterTool, BuildsTheDemoTemplate) {
    test::TestEnv env;
    const ToolRun build =
        runData({"params-build", QStringLiteral(KARSTELL_SOURCE_DIR "/templates/XNAM32.csv"), env.path("XNAM32.TGB")});
    ASSERT_EQ(build.exitCode, 0) << build.err.toStdString();
    // The template only needs to build into whole records.
    EXPECT_EQ(test::readFile(env.path("XNAM32.TGB")).size() % 178, 0);
}

TEST(ParameterTool, ReportsProblems) {
    test::TestEnv env;
    test::writeFile(env.path("bad.csv"), "1;1;A;u;0;0;0\nzwei;1;B;u;0;0;0\n");
    const ToolRun bad = runData({"params-build", env.path("bad.csv"), env.path("out.TGB")});
    // A bad CSV line ends with exit code 1, the line number on stderr and nothing in the output
    // file.
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("line 2")) << bad.err.toStdString();
    EXPECT_TRUE(test::readFile(env.path("out.TGB")).isEmpty());

    test::writeFile(env.path("odd.TGB"), QByteArray(179, '\0'));
    const ToolRun odd = runData({"params", env.path("odd.TGB")});
    EXPECT_EQ(odd.exitCode, 1);
    // A file that is not made of whole records is refused by params as well.
    EXPECT_TRUE(odd.err.contains("not a multiple of 178")) << odd.err.toStdString();

    // Missing arguments give exit code 2, while a missing input file gives 1.
    EXPECT_EQ(runData({"params"}).exitCode, 2);
    EXPECT_EQ(runData({"params-build", env.path("bad.csv")}).exitCode, 2);
    EXPECT_EQ(runData({"params-build", env.path("fehlt.csv"), env.path("out.TGB")}).exitCode, 1);
}

}  // namespace
}  // namespace karstell
