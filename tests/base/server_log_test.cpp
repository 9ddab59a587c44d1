/*
 * Tests ServerLog, which collects lines in a window buffer and appends them to SERVER_LOG.TXT on a
 * flush, encoded as Windows-1252 with CRLF endings. A ManualClock pinned to 05.03.2024 14:07:09
 * makes every timestamp predictable, and advancing it simulates time between lines. The tests
 * cover the two line forms, the automatic flush after 1001 lines and a failed write. They also
 * cover flood suppression, where repeats past kFloodLines are replaced by one "... (n mal
 * wiederholt)" line, and rotation into numbered old files.
 */
#include "base/server_log.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace karstell {
namespace {

class ServerLogTest : public ::testing::Test {
protected:
    // The clock is declared before the log, so it is already constructed when the log takes it in
    // the member initialiser.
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
    // LogLine prefixes the date and time, LogInfo prefixes "*Info* : ", and only the first line of
    // a multi-line text gets a prefix.
    log.LogLine("PC verbunden: 1.2.3.4/5");
    log.LogInfo("Karstell wartet ...");
    log.LogLine("erste\r\nzweite");
    EXPECT_EQ(log.windowLines(),
              QStringList({"2024.03.05, 14:07:09 > PC verbunden: 1.2.3.4/5", "*Info* : Karstell wartet ...",
                           "2024.03.05, 14:07:09 > erste", "zweite"}));
}

TEST_F(ServerLogTest, The1002ndLineFlushesTheFirst1001) {
    // 1001 lines still fit in the window, so nothing is written yet.
    for (int i = 1; i <= 1001; ++i) log.LogInfo(QString::number(i));
    EXPECT_FALSE(QFile::exists(file()));  // logging alone never touches the disk
    log.LogInfo(QString::fromUtf8("Größe"));
    const QByteArray content = test::readFile(file());
    // The 1002nd line writes exactly the first 1001 lines and leaves only itself in the window.
    EXPECT_EQ(content.count("\r\n"), 1001);
    EXPECT_TRUE(content.startsWith("*Info* : 1\r\n*Info* : 2\r\n"));
    EXPECT_TRUE(content.endsWith("*Info* : 1001\r\n"));
    EXPECT_EQ(log.windowLines(), QStringList({QString::fromUtf8("*Info* : Größe")}));
    log.FlushLog();
    // In Windows-1252, ö is 0xF6 and ß is 0xDF; the second flush appends to the file rather than
    // replacing it.
    EXPECT_TRUE(
        test::readFile(file()).endsWith("*Info* : Gr\xF6\xDF"
                                        "e\r\n"));  // appended, Windows-1252
}

TEST_F(ServerLogTest, UnwritableFileLosesTheBatchButClearsTheWindow) {
    // A directory placed at the log file's path makes the append fail.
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

TEST_F(ServerLogTest, AFloodIsCountedBeforeTheNextOtherLineAndBeforeAFlush) {
    // Trace: kFloodLines+2 identical lines write kFloodLines lines and count 2. The differing
    // LogInfo line then forces "(2 mal wiederholt)" out before it is written itself.
    for (int i = 0; i < ServerLog::kFloodLines + 2; ++i) log.LogLine("Unbekannter Befehl !");
    log.LogInfo("Unbekannter Befehl !");  // another kind of line
    for (int i = 0; i < ServerLog::kFloodLines + 1; ++i) log.LogLine("a");
    // The open count of 1 for "a" is written here, so the "a" logged after the flush starts afresh
    // and is shown in full.
    log.FlushLog();  // a count still open is written before the flush
    log.LogLine("a");
    QByteArray expected;
    for (int i = 0; i < ServerLog::kFloodLines; ++i) expected += "2024.03.05, 14:07:09 > Unbekannter Befehl !\r\n";
    expected += "2024.03.05, 14:07:09 > ... (2 mal wiederholt)\r\n*Info* : Unbekannter Befehl !\r\n";
    for (int i = 0; i < ServerLog::kFloodLines; ++i) expected += "2024.03.05, 14:07:09 > a\r\n";
    expected += "2024.03.05, 14:07:09 > ... (1 mal wiederholt)\r\n";
    EXPECT_EQ(test::readFile(file()), expected);
    EXPECT_EQ(log.windowLines(), QStringList{"2024.03.05, 14:07:09 > a"});
}

TEST_F(ServerLogTest, ALineThatComesBackNowAndThenIsWrittenEveryTime) {
    // A workstation repeating a faulty request every second or every few seconds: every
    // line is there the moment it is logged.
    struct Case {
        double secondsApart;
        int lines;
    };
    for (const Case c : {Case{1.0, 2}, Case{2.5, 12}}) {
        // A flush between cases empties the window, so the size check starts at 1 each time.
        log.FlushLog();
        for (int i = 0; i < c.lines; ++i) {
            log.LogLine("Checksumme falsch !");
            EXPECT_EQ(log.windowLines().size(), i + 1) << c.secondsApart << " s, line " << i;
            clock.advanceSeconds(c.secondsApart);
        }
        EXPECT_FALSE(log.windowLines().join('\n').contains("wiederholt")) << c.secondsApart;
    }
}

TEST_F(ServerLogTest, ABurstGivesAHandfulOfLinesAndOneCountWithoutAnotherLine) {
    // A short repeat delay lets the timer write the open count quickly. Nothing else in this test
    // would end the flood.
    log.setRepeatReportDelay(50);
    for (int i = 0; i < 10000; ++i) log.LogLine("Fehler in CliSocketDataComplete !");
    EXPECT_EQ(log.windowLines().size(), ServerLog::kFloodLines);
    // No other line comes: the count is written by the timer.
    QElapsedTimer waited;
    waited.start();
    // Events are processed until the count line appears, with 10 s as an upper bound.
    while (log.windowLines().size() == ServerLog::kFloodLines && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(log.windowLines().size(), ServerLog::kFloodLines + 1);
    EXPECT_EQ(log.windowLines().last(),
              QString("2024.03.05, 14:07:09 > ... (%1 mal wiederholt)").arg(10000 - ServerLog::kFloodLines));
    // Nothing more is pending: a flush adds no second count.
    log.FlushLog();
    EXPECT_EQ(test::readFile(file()).count("wiederholt"), 1);
}

TEST_F(ServerLogTest, AFloodThatGoesOnIsWrittenAgainAfterItsWindow) {
    // Ten lines a second for 25 s: at most kFloodLines written per window, the rest counted.
    for (int i = 0; i < 250; ++i) {
        log.LogLine("X");
        clock.advanceSeconds(0.1);
    }
    log.FlushLog();
    const QByteArray content = test::readFile(file());
    const int written = static_cast<int>(content.count("> X\r\n"));
    EXPECT_GE(written, 2 * ServerLog::kFloodLines);
    EXPECT_LE(written, 3 * ServerLog::kFloodLines);
    // Every line is either written or counted.
    int counted = 0;
    for (const QByteArray& line : content.split('\n')) {
        const qsizetype at = line.indexOf("... (");
        // The number starts 5 characters after "... (", and the first space ends it.
        if (at >= 0) counted += line.mid(at + 5).split(' ').first().toInt();
    }
    EXPECT_EQ(written + counted, 250);
}

TEST_F(ServerLogTest, TheFileIsRotatedBeforeItGrowsPastItsLimitAndFiveOldOnesAreKept) {
    // Each flush adds 9 prefix bytes + 60 letters + CRLF = 71 bytes. A second flush would reach
    // 142 > 100, so the file is rotated first.
    log.setRotateSize(100);
    for (int n = 1; n <= 8; ++n) {
        log.LogInfo(QString(60, QChar('a' + n)));
        log.FlushLog();
    }
    // Each flush adds 71 bytes: every flush after the first starts a new file.
    EXPECT_EQ(test::readFile(file()), "*Info* : " + QByteArray(60, 'a' + 8) + "\r\n");
    for (int k = 1; k <= ServerLog::kKeptLogFiles; ++k) {
        const QString rotated = dir.path() + "/SERVER_LOG." + QString::number(k) + ".TXT";
        // Rotated file k holds the text of the flush k steps before the last one; flushes older
        // than kKeptLogFiles are dropped.
        EXPECT_EQ(test::readFile(rotated), "*Info* : " + QByteArray(60, static_cast<char>('a' + 8 - k)) + "\r\n") << k;
    }
    EXPECT_FALSE(QFile::exists(dir.path() + "/SERVER_LOG.6.TXT"));
}

}  // namespace
}  // namespace karstell
