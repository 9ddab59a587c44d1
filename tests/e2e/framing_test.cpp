// How the real server cuts requests out of a connection's byte stream: pieces that arrive in
// separate reads, bad headers, surplus bytes and oversized announcements.
#include "karstell_client.h"
#include "support/e2e_fixture.h"
#include "support/test_env.h"

#include <QThread>

#include <gtest/gtest.h>

namespace karstell {
namespace {

using client::Frame;
using client::RequestFrame;

// Long enough for the server to take each piece as a read of its own.
constexpr int kPauseMs = 60;

class FramingE2E : public test::SharedServerTest<FramingE2E> {
protected:
    static void SetUpTestSuite() {
        test::writeDiary(test::makePlantDir(makeDataDir(), 1) + "/DATA32.TGB", 2024, 1, 1, 70);
        startServer();
    }

    void SetUp() override {
        ASSERT_TRUE(server_);
        connection_ = connect();
        ASSERT_TRUE(connection_.isOpen());
        mark_ = server_->mark();
    }

    void sendPieces(const std::string& bytes, const std::vector<std::size_t>& cuts) {
        std::size_t from = 0;
        std::string error;
        for (std::size_t cut : cuts) {
            ASSERT_TRUE(connection_.sendBytes(bytes.substr(from, cut - from), &error)) << error;
            // Nothing is answered before the request is complete.
            EXPECT_TRUE(connection_.expectSilence(kPauseMs));
            from = cut;
        }
        ASSERT_TRUE(connection_.sendBytes(bytes.substr(from), &error)) << error;
    }

    Frame reply() {
        std::string error;
        const auto f = connection_.readFrame(5000, &error);
        EXPECT_TRUE(f.has_value()) << error;
        return f ? *f : Frame{};
    }

    static RequestFrame day(const std::string& date) { return RequestFrame{"@_ANL1", date, "DR", {}, {}, {}, {}}; }

    client::Connection connection_;
    int mark_ = 0;
};

TEST_F(FramingE2E, DataBlockInThreePiecesRunsWithTheLastByte) {
    RequestFrame request = day("05.03.2024");
    request.data = std::string(3000, 'd');
    const std::string bytes = client::buildFrame(request);
    sendPieces(bytes, {93 + 1000, 93 + 2000});
    const Frame f = reply();
    EXPECT_EQ(f.header.status, "OK");
    EXPECT_EQ(f.header.name, "64");
    EXPECT_EQ(f.header.date, "05.03.2024");
}

TEST_F(FramingE2E, HeaderInTwoPiecesIsPutTogether) {
    const std::string bytes = client::buildFrame(day("06.03.2024"));
    sendPieces(bytes, {40});
    const Frame f = reply();
    EXPECT_EQ(f.header.status, "OK");
    EXPECT_EQ(f.header.name, "65");
    EXPECT_EQ(server_->countLines("Header ist fragmentiert"), 0);
}

TEST_F(FramingE2E, WrongMarkersAreLoggedOncePerRun) {
    std::string bad = client::buildFrame(day("05.03.2024"));
    bad[89] = '#';  // end marker
    std::string error;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(connection_.sendBytes(bad, &error));
        EXPECT_TRUE(connection_.expectSilence(kPauseMs));
    }
    ASSERT_TRUE(connection_.sendBytes(std::string(200, 'x'), &error));
    EXPECT_TRUE(connection_.expectSilence(kPauseMs));
    EXPECT_TRUE(server_->waitForLine(" : 93 fehlerhafte Headerbytes empfangen. ", 2000, mark_));

    // A good request ends the run and is answered.
    ASSERT_TRUE(connection_.send(day("05.03.2024"), &error));
    EXPECT_EQ(reply().header.status, "OK");
    ASSERT_TRUE(connection_.sendBytes(bad, &error));
    EXPECT_TRUE(connection_.expectSilence(kPauseMs));

    // The second run's line equals the first. A line that comes back now and then is no
    // flood: it is written as it comes, not held back as a repeat.
    int first = -1;
    for (int i = mark_; i < static_cast<int>(server_->lines().size()) && first < 0; ++i) {
        if (server_->lines().at(i).contains("fehlerhafte Headerbytes empfangen")) first = i;
    }
    ASSERT_GE(first, 0);
    ASSERT_TRUE(connection_.send(RequestFrame{"@_ANL1", "05.03.2024", "ZZ", {}, {}, {}, {}}, &error));
    EXPECT_TRUE(server_->waitForLine(" : 93 fehlerhafte Headerbytes empfangen. ", 2000, first + 1));
    int lines = 0;
    for (qsizetype i = mark_; i < server_->lines().size(); ++i) {
        if (server_->lines().at(i).contains("fehlerhafte Headerbytes empfangen")) ++lines;
        EXPECT_FALSE(server_->lines().at(i).contains("mal wiederholt")) << server_->lines().at(i).toStdString();
    }
    EXPECT_EQ(lines, 2);
}

TEST_F(FramingE2E, ShortPieceThatIsNoHeaderIsDiscarded) {
    std::string error;
    ASSERT_TRUE(connection_.sendBytes(std::string(50, 'z'), &error));
    EXPECT_TRUE(connection_.expectSilence(kPauseMs));
    EXPECT_TRUE(server_->waitForLine("Header ist fehlerhaft !", 2000, mark_));
    ASSERT_TRUE(connection_.send(day("07.03.2024"), &error));
    EXPECT_EQ(reply().header.name, "66");
}

TEST_F(FramingE2E, BytesAfterACompleteRequestAreIgnored) {
    std::string error;
    const std::string two = client::buildFrame(day("05.03.2024")) + client::buildFrame(day("06.03.2024"));
    ASSERT_TRUE(connection_.sendBytes(two, &error));
    EXPECT_EQ(reply().header.name, "64");
    EXPECT_TRUE(connection_.expectSilence(200));
}

TEST_F(FramingE2E, UnknownCommandIsLoggedWithoutReply) {
    std::string error;
    // "XX" is what the server pushes; from a workstation it is no command.
    for (const char* command : {"ZZ", "QQ", "XX"}) {
        ASSERT_TRUE(connection_.send(RequestFrame{"@_ANL1", "05.03.2024", command, {}, {}, {}, {}}, &error));
        EXPECT_TRUE(connection_.expectSilence(kPauseMs)) << command;
    }
    EXPECT_GE(server_->countLines("Unbekannter Befehl !"), 1);
    ASSERT_TRUE(connection_.send(day("05.03.2024"), &error));
    EXPECT_EQ(reply().header.status, "OK");
}

TEST_F(FramingE2E, AnnouncedLengthAboveTheBufferDropsTheConnection) {
    RequestFrame request = day("05.03.2024");
    request.lengthField = "00050001";
    request.data = std::string(1000, 'x');
    std::string error;
    ASSERT_TRUE(connection_.send(request, &error));
    EXPECT_TRUE(connection_.waitForClose(3000));
    EXPECT_TRUE(server_->waitForLine("Datenlänge 50001 ist größer als der Puffer", 2000, mark_));

    // The server goes on serving others.
    client::Connection other = connect();
    ASSERT_TRUE(other.isOpen());
    const auto f = test::replyTo(other, day("05.03.2024"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->header.status, "OK");
}

}  // namespace
}  // namespace karstell
