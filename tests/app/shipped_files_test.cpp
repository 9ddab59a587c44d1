#include "app/shipped_files.h"

#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace karstell {
namespace {

class ShippedFilesTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return root.path() + '/' + relative; }
    void makeDir(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    void makeFile(const QString& relative) const { test::writeFile(path(relative), "x"); }
    QTemporaryDir root;
};

TEST_F(ShippedFilesTest, ProgramDirectoryThenInstalledShareThenConfiguredShare) {
    const QStringList dirs = shippedDirectories(path("usr/bin"), path("opt/share/karstell"));
    EXPECT_EQ(dirs, (QStringList{path("usr/bin"), path("usr/share/karstell"), path("opt/share/karstell")}));
    // A configured share directory that is the one beside the program is listed once.
    EXPECT_EQ(shippedDirectories(path("usr/bin"), path("usr/share/karstell")).size(), 2);
    EXPECT_EQ(shippedDirectories(path("usr/bin"), QString()).size(), 2);
}

TEST_F(ShippedFilesTest, TemplatesAndHelpOfBuildTreeAndInstallation) {
    // build/: the program with templates/ and the help beside it.
    makeDir("build/templates");
    makeFile("build/hilfe.ini");
    // An installation under usr/: templates and help in share/karstell.
    makeDir("usr/bin");
    makeDir("usr/share/karstell/templates");
    makeFile("usr/share/karstell/HILFE.INI");
    makeFile("usr/share/karstell/news-server5.csv");
    // The configured installation, for a program elsewhere (opt/bin has nothing beside it).
    makeDir("opt/bin");
    makeDir("conf/share/karstell/templates");

    const struct {
        const char* programDir;
        const char* configured;
        const char* templates;  // relative to the root, "" for none
        const char* helpDir;
        const char* newsDir;
    } cases[] = {
        {"build", "conf/share/karstell", "build/templates", "build", ""},
        {"usr/bin", "conf/share/karstell", "usr/share/karstell/templates", "usr/share/karstell", "usr/share/karstell"},
        {"opt/bin", "conf/share/karstell", "conf/share/karstell/templates", "", ""},
        {"opt/bin", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.programDir);
        const QStringList dirs = shippedDirectories(path(c.programDir), *c.configured ? path(c.configured) : QString());
        const auto expected = [this](const char* relative) { return *relative ? path(relative) : QString(); };
        EXPECT_EQ(findTemplateDirectory(dirs), expected(c.templates));
        // Found without regard to case, as every file of an installation from Windows.
        EXPECT_EQ(findDirectoryWithFile(dirs, QStringLiteral("hilfe.ini")), expected(c.helpDir));
        EXPECT_EQ(findDirectoryWithFile(dirs, QStringLiteral("news-server5.csv")), expected(c.newsDir));
    }
}

}  // namespace
}  // namespace karstell
