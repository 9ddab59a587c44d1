/*
 * Tests the dispatcher, which turns a complete request frame into a Request and hands it to the
 * handler registered for its command's row in a fixed table. A FakeSession feeds request bytes
 * through the dispatcher. The tests cover row matching with wildcard rows, logging of unknown
 * codes with folding of repeats, handler exceptions, field and date decoding, and verification of
 * the data checksum. They also cover the status reply that echoes the request header and the
 * switch that refuses guarded commands from stations that are not logged in.
 */
#include "net/dispatcher.h"

#include "net/fake_session.h"
#include "net/replies.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace karstell {
namespace {

using test::FakeSession;
using test::requestBytes;

class DispatcherTest : public ::testing::Test {
protected:
    // env is declared before dispatcher, so its context exists when the dispatcher is built from
    // it.
    DispatcherTest() : dispatcher(env.ctx) {}

    // Registers a recording handler for every row of the table.
    void recordAll() {
        for (const char* row :
             {"DW", "DZ", "WM", "WB", "WX", "WJ", "DR", "HR", "RX", "C*", "R*", "DI", "DE", "DK", "PP"}) {
            // ASSERT_TRUE here only returns from this helper, so a refused row does not stop the
            // test; each handler records "row:code".
            ASSERT_TRUE(dispatcher.setHandler(row, [this, row](ServerContext&, const Request& r) {
                handled.push_back(std::string(row) + ":" + r.command.toStdString());
            }));
        }
    }

    test::TestEnv env;
    Dispatcher dispatcher;
    FakeSession session;
    std::vector<std::string> handled;
};

TEST_F(DispatcherTest, CodesGoToTheirRowFirstMatchFirst) {
    recordAll();
    const struct {
        const char* command;
        const char* row;
    } cases[] = {
        {"DW", "DW"}, {"WX", "WX"}, {"DR", "DR"}, {"HR", "HR"}, {"RX", "RX"}, {"RM", "R*"}, {"RL", "R*"},
        {"CA", "C*"}, {"CX", "C*"}, {"C", "C*"},  {"DI", "DI"}, {"DE", "DE"}, {"PP", "PP"},
    };
    // RX fits both the RX row and R*, and it must land on RX; other codes starting with R or C,
    // even the single letter C, fall to the wildcard row.
    for (const auto& c : cases) {
        handled.clear();
        ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "05.03.2024", c.command)));
        ASSERT_EQ(handled.size(), 1u) << c.command;
        EXPECT_EQ(handled[0], std::string(c.row) + ":" + c.command);
    }
}

TEST_F(DispatcherTest, UnknownOrUnregisteredCodeIsLoggedWithoutReply) {
    dispatcher.setHandler("DR", [](ServerContext&, const Request&) {});
    // ZZ has no row, dr shows that matching is case-sensitive, the empty code matches nothing, and
    // DW and PP are rows without a handler; each of the five logs the same line.
    for (const char* command : {"ZZ", "dr", "", "DW", "PP"}) {
        ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "05.03.2024", command)));
    }
    EXPECT_EQ(env.log.history().filter(QStringLiteral("Unbekannter Befehl !")).size(), 5);
    // Five in a row are no flood yet; more at once are counted.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "05.03.2024", "ZZ")));
    EXPECT_TRUE(env.log.history().filter(QStringLiteral("mal wiederholt")).isEmpty());
    env.log.FlushLog();
    // The three extra ZZ requests get no lines of their own; FlushLog writes them as a single
    // repeat count.
    EXPECT_EQ(env.log.history().filter(QStringLiteral("Unbekannter Befehl !")).size(), 5);
    EXPECT_EQ(env.log.history().filter(QStringLiteral("... (3 mal wiederholt)")).size(), 1);
    EXPECT_TRUE(session.sent.empty());
    // A code with no row in the table cannot be given a handler.
    EXPECT_FALSE(dispatcher.setHandler("XY", [](ServerContext&, const Request&) {}));
}

TEST_F(DispatcherTest, HandlerExceptionIsCaughtAndLogged) {
    dispatcher.setHandler("DI", [](ServerContext&, const Request&) { throw std::runtime_error("boom"); });
    ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "05.03.2024", "DI")));
    EXPECT_TRUE(env.log.contains(QStringLiteral("Error in CliSocketDataComplete !")));
    // The connection goes on in the header phase.
    EXPECT_FALSE(session.Frame.inData());
    // A second request read on the same session shows that the throwing handler left the frame
    // reader usable.
    EXPECT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "05.03.2024", "DI")));
}

TEST_F(DispatcherTest, RequestCarriesFieldsDataAndParsedDate) {
    QString plant, name;
    TDateTime date = 0;
    QByteArray data;
    dispatcher.setHandler("WX", [&](ServerContext&, const Request& r) {
        plant = r.plant;
        name = r.name;
        date = r.date;
        data = QByteArray(reinterpret_cast<const char*>(r.data), r.length);
    });
    ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL2", "05.03.2024", "WX", "M\xE4rz.TXT", "payload")));
    EXPECT_EQ(plant, QStringLiteral("@_ANL2"));
    // The name arrives as Windows-1252 bytes (0xE4 for ä) and is decoded to a QString; the data is
    // reached through the request's pointer and length.
    EXPECT_EQ(name, QStringLiteral("März.TXT"));
    TDateTime expected = 0;
    tryEncodeDate(2024, 3, 5, expected);
    EXPECT_EQ(date, expected);
    EXPECT_EQ(data, QByteArray("payload"));
}

TEST_F(DispatcherTest, DateThatCannotBeConvertedFallsBackToNow) {
    TDateTime seen = 0;
    dispatcher.setHandler("DI", [&](ServerContext&, const Request& r) { seen = r.date; });
    ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "31.02.2024", "DI")));
    EXPECT_TRUE(env.log.contains(QStringLiteral("Fehler : Datum 31.02.2024 kann nicht konvertiert werden.")));
    // 31 February is not a valid date, so the request carries the fake clock's current time
    // instead.
    EXPECT_EQ(seen, env.clock.now());
}

TEST_F(DispatcherTest, EnglishDateModeReadsMonthFirst) {
    env.config.englishDates = true;
    TDateTime seen = 0;
    dispatcher.setHandler("DI", [&](ServerContext&, const Request& r) { seen = r.date; });
    // With englishDates the first two digits are the month, so 03.04.2024 is 4 March.
    ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "03.04.2024", "DI")));
    TDateTime expected = 0;
    tryEncodeDate(2024, 3, 4, expected);
    EXPECT_EQ(seen, expected);
    // "13.04.2024" would be month 13.
    ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "13.04.2024", "DI")));
    EXPECT_TRUE(env.log.contains(QStringLiteral("Fehler : Datum 13.04.2024 kann nicht konvertiert werden.")));
}

TEST_F(DispatcherTest, DataBlockIsVerifiedAgainstTheHeaderChecksum) {
    const std::string data = "\x01\xFFrecord";  // byte sum 1 + 255 + 639
    const double sum = 895.0;
    const struct {
        double headerChecksum;
        bool accepted;
    } cases[] = {{sum, true}, {sum + 0.00005, true}, {sum - 0.00005, true}, {sum + 0.001, false}, {0.0, false}};
    for (const auto& c : cases) {
        bool verified = false;
        dispatcher.setHandler("DW", [&](ServerContext&, const Request& r) { verified = VerifyDataChecksum(r.client); });
        std::string bytes = requestBytes("@_ANL1", "05.03.2024", "DW", "", data);
        writeChecksum(reinterpret_cast<std::uint8_t*>(bytes.data()), c.headerChecksum);
        ASSERT_TRUE(session.run(dispatcher, bytes));
        EXPECT_EQ(verified, c.accepted) << c.headerChecksum;
        // The session's sum matches the data block in every case, so it stays 895 whatever
        // checksum the header carried.
        EXPECT_EQ(session.ChecksumSum, sum);
    }
}

TEST_F(DispatcherTest, StatusReplyEchoesTheRequestHeader) {
    const struct {
        bool ok;
        QByteArray data;
        std::int32_t count;
        const char* status;
        const char* name;
        const char* length;
        double checksum;
    } cases[] = {
        {true, {}, 0, "OK", "OK", "00000000", 0.0},
        {true, QByteArray(1, '\x07'), 1, "OK", "OK", "00000001", 7.0},
        {false, QByteArray("\xFF\x01xyz"), 2, "NO", "Fehler", "00000002", 256.0},
        {true, QByteArray(2000, '\x01'), 2000, "OK", "OK", "00000907", 907.0},
    };
    for (const auto& c : cases) {
        // A fresh session per case holds exactly one sent frame, and each case sets a new DW
        // handler bound to that case's session.
        FakeSession s;
        dispatcher.setHandler("DW", [&](ServerContext&, const Request&) { SendStatusReply(s, c.ok, c.data, c.count); });
        ASSERT_TRUE(s.run(dispatcher, requestBytes("@_ANL3", "01.02.2024", "DW", "someone", "abc")));
        ASSERT_EQ(s.sent.size(), 1u);
        const auto f = s.last();
        EXPECT_EQ(f.header.status, c.status);
        EXPECT_EQ(f.header.name, c.name);
        EXPECT_EQ(f.header.length, c.length);
        EXPECT_EQ(f.header.checksum, c.checksum);
        EXPECT_EQ(f.header.plant, "@_ANL3");
        EXPECT_EQ(f.header.date, "01.02.2024");
        EXPECT_EQ(f.header.command, "DW");
        // Only the first count bytes are sent, capped at 907. For "\xFF\x01xyz" with count 2 that
        // is 255 + 1 = 256, and 2000 bytes of 1 give length 00000907 and checksum 907.
        EXPECT_EQ(f.data, c.data.left(std::min<qsizetype>(c.count, 907)));
    }
}

}  // namespace
}  // namespace karstell

namespace karstell {
namespace {

// Reopening the unnamed namespace in the same file reaches the same namespace, so the
// DispatcherTest fixture is still in scope.
TEST_F(DispatcherTest, LoginSwitchRefusesWritesAndTransfersOfUnknownStations) {
    recordAll();
    const char* guarded[] = {"DW", "DZ", "WM", "WB", "WX", "WJ", "DE", "DK"};
    // RM and CA reach the R* and C* rows; none of these codes is held back for a missing login.
    const char* open[] = {"DR", "RX", "RM", "CA", "DI", "PP"};

    // Off: everything runs as before, logged in or not.
    for (const char* command : guarded)
        ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "05.03.2024", command)));
    EXPECT_EQ(handled.size(), std::size(guarded));
    EXPECT_TRUE(session.sent.empty());

    env.config.loginRequired = true;
    handled.clear();
    for (const char* command : guarded) {
        SCOPED_TRACE(command);
        const std::size_t before = session.sent.size();
        // Each guarded code gets a NO reply under its own command and a logged refusal naming the
        // station, and its handler never runs.
        ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "05.03.2024", command, "NOTIZ.TXT", "x")));
        ASSERT_EQ(session.sent.size(), before + 1);
        const auto reply = session.last();
        EXPECT_EQ(reply.header.command, command);
        EXPECT_EQ(reply.header.status, "NO");
        EXPECT_EQ(reply.header.name, "Fehler");
        EXPECT_TRUE(env.log.contains(QStringLiteral("Befehl ") + command +
                                     " abgewiesen : PC 10.0.0.7/4711 ist nicht angemeldet !"));
    }
    EXPECT_TRUE(handled.empty());
    for (const char* command : open)
        ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "05.03.2024", command)));
    EXPECT_EQ(handled.size(), std::size(open));

    handled.clear();
    session.LoggedIn = true;
    for (const char* command : guarded)
        ASSERT_TRUE(session.run(dispatcher, requestBytes("@_ANL1", "05.03.2024", command)));
    EXPECT_EQ(handled.size(), std::size(guarded));
}

}  // namespace
}  // namespace karstell
