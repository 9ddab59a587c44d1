// Files that other programs (or anybody with access to a share) put into an online
// directory, against the real server polling every second: a German process locale, a
// link that points at the diary, a named pipe, a file far too large.
#include "acquisition/acquisition_fixture.h"
#include "karstell_client.h"
#include "support/workstation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace karstell {
namespace {

// Plant 1 with a diary of March 2024; 12 and 13 are online values.
struct Site {
    Site() {
        QDir().mkpath(online());
        test::writeDiary(base() + "/@_ANL1/DATA32.TGB", 2024, 3, 1, 31);
        test::writeAcquisitionDefinitions(base() + "/@_ANL1");
        server.addIniLines({"[Online]", "Intervall=1"});
    }
    QString base() const { return dir.path(); }
    QString online() const { return base() + "/@_ANL1/ONLINE"; }
    // A value file from the bridge.
    void drop(const QString& name, const QByteArray& content) const { test::dropFile(online(), name, content); }
    // The day as a workstation that connects for it reads it.
    std::optional<DiaryRecord> readDay(const std::string& date) const {
        client::Connection c = test::connectTo(server);
        return test::readDay(c, "@_ANL1", date);
    }

    QTemporaryDir dir;
    test::ServerProcess server{dir.path()};
};

TEST(HostileFilesE2E, FractionalValuesArriveUnderAGermanLocale) {
    Site site;
    site.server.setEnvironment("LANG", "de_DE.UTF-8");
    site.server.setEnvironment("LC_ALL", "de_DE.UTF-8");
    ASSERT_TRUE(site.server.start()) << site.server.lines().join('\n').toStdString();
    site.drop("20240315.TGO", "12\r\n7.5\r\n13\r\n2,25\r\n");
    ASSERT_TRUE(test::waitUntilGone(site.online() + "/20240315.TGO"));
    const auto day = site.readDay("15.03.2024");
    ASSERT_TRUE(day);
    EXPECT_DOUBLE_EQ((*day)[12], 7.5);
    EXPECT_DOUBLE_EQ((*day)[13], 2.25);
    EXPECT_EQ(site.server.countLines("Fehlerhafter Online-Wert"), 0);
}

TEST(HostileFilesE2E, ALinkInTheOnlineDirectoryIsReplacedNeverWrittenThrough) {
    Site site;
    const QString diary = site.base() + "/@_ANL1/DATA32.TGB";
    const QByteArray before = test::readFile(diary);
    ASSERT_TRUE(QFile::link("../DATA32.TGB", site.online() + "/ONLINE.TGB"));
    ASSERT_TRUE(site.server.start()) << site.server.lines().join('\n').toStdString();
    site.drop("20240315.TGO", "12\r\n7,5\r\n");
    ASSERT_TRUE(test::waitUntilGone(site.online() + "/20240315.TGO"));
    const auto day = site.readDay("15.03.2024");
    ASSERT_TRUE(day);
    EXPECT_DOUBLE_EQ((*day)[12], 7.5);
    // The diary kept every other day (the server extends it up to today at start); the
    // request list is a file of its own.
    const QByteArray after = test::readFile(diary);
    ASSERT_GE(after.size(), before.size());
    EXPECT_FALSE(QFileInfo(site.online() + "/ONLINE.TGB").isSymLink());
    EXPECT_TRUE(QFileInfo(site.online() + "/ONLINE.TGB").isFile());
    EXPECT_EQ(after.left(14 * 2024), before.left(14 * 2024));
    EXPECT_EQ(after.mid(15 * 2024, before.size() - 15 * 2024), before.mid(15 * 2024));
}

TEST(HostileFilesE2E, PipesLinksAndHugeFilesAreSkippedAndTheServerGoesOn) {
    Site site;
    test::writeFile(site.base() + "/secret.txt", "12\r\n1\r\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(site.online() + "/20240310.TGO").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("../../secret.txt", site.online() + "/20240311.TGO"));
    ASSERT_TRUE(QFile::link("nowhere.TGO", site.online() + "/20240312.TGO"));
    test::writeFile(site.online() + "/20240313.TGO", QByteArray(2 * 1024 * 1024, '1'));
    ASSERT_TRUE(site.server.start()) << site.server.lines().join('\n').toStdString();

    // The file after them goes in, and new workstations are greeted.
    site.drop("20240315.TGO", "12\r\n4\r\n");
    ASSERT_TRUE(test::waitUntilGone(site.online() + "/20240315.TGO"));
    const auto day = site.readDay("15.03.2024");
    ASSERT_TRUE(day);
    EXPECT_DOUBLE_EQ((*day)[12], 4.0);

    EXPECT_TRUE(site.server.waitForLine("20240310.TGO wird übergangen : keine reguläre Datei !", 3000));
    EXPECT_TRUE(
        site.server.waitForLine("20240311.TGO wird übergangen : Verknüpfung aus dem Verzeichnis hinaus !", 3000));
    EXPECT_TRUE(site.server.waitForLine("20240312.TGO wird übergangen : nicht vorhanden !", 3000));
    EXPECT_TRUE(site.server.waitForLine("20240313.TGO ist zu groß (2097152 Bytes) und wurde in ", 3000));
    EXPECT_TRUE(QFileInfo::exists(site.online() + "/20240313.TGO.zu_gross"));
    // Nothing is left half-done, and a skipped entry is reported once, not every second.
    QThread::msleep(1500);
    EXPECT_EQ(site.server.countLines("20240310.TGO wird übergangen"), 1);
    EXPECT_EQ(test::readFile(site.base() + "/secret.txt"), "12\r\n1\r\n");
    EXPECT_FALSE(QFileInfo::exists(site.online() + "/ONLINE.$$$"));
    const auto untouched = site.readDay("11.03.2024");
    ASSERT_TRUE(untouched);
    EXPECT_NE((*untouched)[12], 1.0);
}

}  // namespace
}  // namespace karstell
