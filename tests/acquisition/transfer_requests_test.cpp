/*
 * Sends DE and DK transfer requests through a Dispatcher and a FakeSession and checks the reply
 * frames, the date files written into the configured directories, the log lines and the flags on
 * the Acquisition. The fixture registers both commands with handlers that pass the request date to
 * passOnTransferRequest with the matching request kind. It counts import-timer starts instead of
 * running a timer. An accepted request answers OK; an invalid date, switched-off acquisition, a
 * missing directory or a failed write answers NO with the same short reply.
 */
#include "acquisition/transfer_requests.h"

#include "acquisition/acquisition.h"
#include "acquisition/acquisition_fixture.h"
#include "net/fake_session.h"
#include "net/transfer_commands.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace karstell {
namespace {

class TransferRequestsTest : public ::testing::Test, protected test::AcquisitionPlant {
protected:
    // Configures two online directories, so a DE request has two places to write its date file.
    TransferRequestsTest() : acquisition(env.ctx, env.params), dispatcher(env.ctx) {
        secondDir = env.dir() + "@_ANL2/ONLINE";
        QDir().mkpath(secondDir);
        env.config.onlineCount = 2;
        env.config.onlineDirs << secondDir;
        // Replaces the import timer with a counter, so a test sees how many accepted DK requests
        // armed it without waiting for a timer.
        acquisition.startImportTimer = [this] { ++timerStarts; };
        registerTransferRequests(
            dispatcher,
            [this](const std::string& date) {
                return passOnTransferRequest(env.ctx, acquisition, date, kProcessDataRequest);
            },
            [this](const std::string& date) {
                return passOnTransferRequest(env.ctx, acquisition, date, kChannelDataRequest);
            });
    }

    test::SentFrame request(const std::string& command, const std::string& date) {
        // Every request comes from plant @_ANL1; the reply checked is the last frame the fake
        // session sent.
        EXPECT_TRUE(session.run(dispatcher, test::requestBytes("@_ANL1", date, command)));
        return session.last();
    }
    // Every reply, OK or refused, carries no data, an empty plant, a zero checksum and the
    // fixture's date 15.03.2024 rather than the requested date, so only status and name tell
    // success from refusal.
    void expectReply(const test::SentFrame& f, const std::string& command, bool ok) {
        EXPECT_EQ(f.header.command, command);
        EXPECT_EQ(f.header.status, ok ? "OK" : "NO");
        EXPECT_EQ(f.header.name, ok ? "OK" : "Kein Online-Verz.");
        EXPECT_EQ(f.header.plant, "");
        EXPECT_EQ(f.header.date, "15.03.2024");
        EXPECT_EQ(f.header.length, "00000000");
        EXPECT_EQ(f.header.checksum, 0.0);
        EXPECT_TRUE(f.data.isEmpty());
    }

    Acquisition acquisition;
    Dispatcher dispatcher;
    test::FakeSession session;
    QString secondDir;
    int timerStarts = 0;
};

TEST_F(TransferRequestsTest, ProcessDataRequestGoesToEveryOnlineDirectory) {
    expectReply(request("DE", "01.03.2024"), "DE", true);
    for (const QString& dir : {onlineDir, secondDir}) {
        EXPECT_EQ(test::readFile(dir + "/$OPTRIX_HOLEN"), "01.03.2024\r\n") << dir.toStdString();
    }
    // Two directories were written, yet the success line is logged once.
    EXPECT_EQ(logCount("OPTRIX-Daten werden ab 01.03.2024 abgerufen."), 1);
    EXPECT_TRUE(acquisition.online.newProcessDataNotice());
    // An accepted DE request does not start the import timer; in these tests only DK does.
    EXPECT_EQ(timerStarts, 0);

    // The next request replaces the file.
    expectReply(request("DE", "05.03.2024"), "DE", true);
    // Only the file content is checked here: the second date overwrites the first rather than
    // being appended.
    EXPECT_EQ(test::readFile(onlineDir + "/$OPTRIX_HOLEN"), "05.03.2024\r\n");
}

// The date goes into the companion programs' files as it stands: only a real day.
TEST_F(TransferRequestsTest, RequestWithoutARealDayWritesNothing) {
    // An impossible day, single-digit day and month, an empty date and non-digits: each must be
    // refused by both commands.
    for (const char* date : {"31.02.2024", "1.3.2024", "", "xx.yy.zzzz"}) {
        SCOPED_TRACE(date);
        for (const char* command : {"DE", "DK"}) expectReply(request(command, date), command, false);
    }
    EXPECT_FALSE(QFileInfo::exists(onlineDir + "/$OPTRIX_HOLEN"));
    EXPECT_FALSE(acquisition.online.newProcessDataNotice());
    EXPECT_EQ(timerStarts, 0);
    // Only the first date's rejection text is checked, and only that it appears at least once.
    EXPECT_GE(logCount("Anforderung DE abgewiesen : Datum 31.02.2024 ist ungültig !"), 1);
}

TEST_F(TransferRequestsTest, ProcessDataRequestWithoutAcquisitionIsRefused) {
    // With online acquisition switched off, DE is refused with the "no online directory" message
    // even though directories are configured.
    env.ctx.run.onlineAcquisition = false;
    expectReply(request("DE", "01.03.2024"), "DE", false);
    EXPECT_FALSE(QFileInfo::exists(onlineDir + "/$OPTRIX_HOLEN"));
    EXPECT_EQ(logCount("OPTRIX-Daten : Kein Online-Verzeichnis angegeben !"), 1);
    EXPECT_FALSE(acquisition.online.newProcessDataNotice());
}

TEST_F(TransferRequestsTest, ProcessDataRequestThatCannotBeWrittenIsRefused) {
    // Points the second directory at a path that does not exist; the whole request is refused and
    // no success line is logged.
    env.config.onlineDirs[1] = env.dir() + "MISSING/ONLINE";
    expectReply(request("DE", "01.03.2024"), "DE", false);
    EXPECT_FALSE(acquisition.online.newProcessDataNotice());
    EXPECT_EQ(logCount("abgerufen"), 0);
}

TEST_F(TransferRequestsTest, ChannelDataRequestArmsTheImport) {
    // Before a channel directory is configured, DK is refused and leaves the import unarmed and
    // the timer untouched.
    expectReply(request("DK", "01.03.2024"), "DK", false);
    EXPECT_EQ(logCount("Kanal-Daten : Kein Ruvalis-Verzeichnis angegeben !"), 1);
    EXPECT_EQ(timerStarts, 0);
    EXPECT_FALSE(acquisition.autoImport.requestPending());

    const QString channelDir = env.dir() + "RUVALIS";
    QDir().mkpath(channelDir);
    env.config.ruvalisDir = channelDir;
    expectReply(request("DK", "01.03.2024"), "DK", true);
    // After two accepted requests the file holds only the later date. The line naming the date
    // appears once for 08.03.2024, the notification line twice, and the timer was started once per
    // request.
    expectReply(request("DK", "08.03.2024"), "DK", true);
    EXPECT_EQ(test::readFile(channelDir + "/$KANALDATEN_HOLEN"), "08.03.2024\r\n");
    EXPECT_EQ(logCount("Kanal-Daten aus " + channelDir + " werden ab 08.03.2024 abgerufen:"), 1);
    EXPECT_EQ(logCount("Ruvalis mittels Datei " + channelDir + "/$KANALDATEN_HOLEN informiert."), 2);
    EXPECT_TRUE(acquisition.autoImport.requestPending());
    EXPECT_EQ(timerStarts, 2);

    // A configured directory that does not exist produces its own error line, not the "no
    // directory" refusal.
    env.config.ruvalisDir = env.dir() + "GONE";
    expectReply(request("DK", "09.03.2024"), "DK", false);
    EXPECT_EQ(logCount("Fehler in Init_OPTRIX_DDE_Transfer !"), 1);
}

}  // namespace
}  // namespace karstell
