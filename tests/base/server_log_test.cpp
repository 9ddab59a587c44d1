#include "base/server_log.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace karstell {
namespace {

class ServerLogTest : public ::testing::Test {
protected:
    ServerLogTest() : log(clock) {
        TDateTime d = 0, t = 0;
        tryEncodeDate(2024, 3, 5, d);
        tryEncodeTime(14, 7, 9, 0, t);
        clock.set(d + t);
        log.setLogDirectory(dir.path());
    }
    QString file() const { return dir.path() + "/SERVER_LOG.TXT"; }
    QTemporaryDir dir;
    ManualClock clock;
    ServerLog log;
};

TEST_F(ServerLogTest, BothLineFormsAndMultiLineTexts) {
    log.LogLine("PC verbunden: 1.2.3.4/5");
    log.LogInfo("Karstell wartet ...");
    log.LogLine("erste\r\nzweite");
    EXPECT_EQ(log.windowLines(),
              QStringList({"2024.03.05, 14:07:09 > PC verbunden: 1.2.3.4/5", "*Info* : Karstell wartet ...",
                           "2024.03.05, 14:07:09 > erste", "zweite"}));
}

TEST_F(ServerLogTest, The1002ndLineFlushesTheFirst1001) {
    for (int i = 1; i <= 1001; ++i) log.LogInfo(QString::number(i));
    EXPECT_FALSE(QFile::exists(file()));  // logging alone never touches the disk
    log.LogInfo(QString::fromUtf8("Größe"));
    const QByteArray content = test::readFile(file());
    EXPECT_EQ(content.count("\r\n"), 1001);
    EXPECT_TRUE(content.startsWith("*Info* : 1\r\n*Info* : 2\r\n"));
    EXPECT_TRUE(content.endsWith("*Info* : 1001\r\n"));
    EXPECT_EQ(log.windowLines(), QStringList({QString::fromUtf8("*Info* : Größe")}));
    log.FlushLog();
    EXPECT_TRUE(
        test::readFile(file()).endsWith("*Info* : Gr\xF6\xDF"
                                        "e\r\n"));  // appended, Windows-1252
}

TEST_F(ServerLogTest, UnwritableFileLosesTheBatchButClearsTheWindow) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("SERVER_LOG.TXT"));  // a directory cannot be opened for appending
    log.LogLine("verloren");
    log.FlushLog();
    EXPECT_TRUE(log.windowLines().isEmpty());
    log.LogLine("weiter");
    EXPECT_EQ(log.windowLines().size(), 1);
}

TEST_F(ServerLogTest, EmptyWindowWritesNothing) {
    log.FlushLog();
    EXPECT_FALSE(QFile::exists(file()));
}

}  // namespace
}  // namespace karstell

namespace karstell {
namespace {

TEST_F(ServerLogTest, RepeatedLinesAreCountedNotWritten) {
    for (int i = 0; i < 3; ++i) log.LogLine("Unbekannter Befehl !");
    log.LogInfo("Unbekannter Befehl !");  // another kind of line
    log.LogLine("a");
    log.LogLine("a");
    log.FlushLog();  // a count still open is written before the flush
    log.LogLine("a");
    EXPECT_EQ(test::readFile(file()), QByteArray("2024.03.05, 14:07:09 > Unbekannter Befehl !\r\n"
                                                 "2024.03.05, 14:07:09 > ... (2 mal wiederholt)\r\n"
                                                 "*Info* : Unbekannter Befehl !\r\n"
                                                 "2024.03.05, 14:07:09 > a\r\n"
                                                 "2024.03.05, 14:07:09 > ... (1 mal wiederholt)\r\n"));
    EXPECT_EQ(log.windowLines(), QStringList{"2024.03.05, 14:07:09 > a"});
}

TEST_F(ServerLogTest, TheFileIsRotatedBeforeItGrowsPastItsLimitAndFiveOldOnesAreKept) {
    log.setRotateSize(100);
    for (int n = 1; n <= 8; ++n) {
        log.LogInfo(QString(60, QChar('a' + n)));
        log.FlushLog();
    }
    // Each flush adds 71 bytes: every flush after the first starts a new file.
    EXPECT_EQ(test::readFile(file()), "*Info* : " + QByteArray(60, 'a' + 8) + "\r\n");
    for (int k = 1; k <= ServerLog::kKeptLogFiles; ++k) {
        const QString rotated = dir.path() + "/SERVER_LOG." + QString::number(k) + ".TXT";
        EXPECT_EQ(test::readFile(rotated), "*Info* : " + QByteArray(60, static_cast<char>('a' + 8 - k)) + "\r\n") << k;
    }
    EXPECT_FALSE(QFile::exists(dir.path() + "/SERVER_LOG.6.TXT"));
}

}  // namespace
}  // namespace karstell
