// The orderly stop, the operator broadcast and the rights broadcast of a running server:
// ServerApp listens on a free port and real TCP connections play the workstations. The stop
// countdown is driven tick by tick, never by waiting.
#include "app/server_app.h"
#include "base/cp1252.h"
#include "net/application_header.h"
#include "net/tcp_server.h"
#include "support/running_app.h"
#include "users/user_admin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace karstell {
namespace {

using test::waitFor;

// One workstation: collects the frames the server sends after the greeting.
struct Station {
    QTcpSocket socket;
    // Everything read so far, greeting included; frames() parses this buffer from its start on
    // every call.
    QByteArray bytes;

    // Takes whatever has arrived without blocking; callers poll it inside waitFor.
    void pump() { bytes += socket.readAll(); }
    // Complete frames received so far (the greeting line is skipped).
    std::vector<std::pair<ApplicationHeader, QByteArray>> frames() {
        pump();
        std::vector<std::pair<ApplicationHeader, QByteArray>> out;
        // Frames start after the first CRLF, the end of the greeting line; until that arrives
        // nothing is parsed.
        qsizetype at = bytes.indexOf("\r\n");
        if (at < 0) return out;
        at += 2;
        // Parses header after header. A frame whose data is still incomplete stops the loop and is
        // returned by a later call; for example, a length field of 00000018 needs kHeaderSize + 18
        // bytes from the frame's start.
        while (bytes.size() - at >= static_cast<qsizetype>(frame::kHeaderSize)) {
            const auto* h = reinterpret_cast<const std::uint8_t*>(bytes.constData() + at);
            ApplicationHeader header = decodeHeader(h);
            // The header's length is a text field, turned into a byte count here.
            const qsizetype length = static_cast<qsizetype>(parseDataLength(header.length));
            if (bytes.size() - at - static_cast<qsizetype>(frame::kHeaderSize) < length) break;
            out.emplace_back(header, bytes.mid(at + static_cast<qsizetype>(frame::kHeaderSize), length));
            at += static_cast<qsizetype>(frame::kHeaderSize) + length;
        }
        return out;
    }
};

class CloseQueryTest : public test::RunningAppFixture {
protected:
    void startServer(bool quickStop = false) {
        // Quick stop is switched on by a configuration line handed to the fixture; without it no
        // extra configuration is given.
        RunningAppFixture::startServer(quickStop ? QByteArray("Schnellstop=1\r\n") : QByteArray());
    }

    Station& connectStation() {
        stations.push_back(std::make_unique<Station>());
        Station& s = *stations.back();
        // Waits until the server counts the new client and the greeting has arrived, so later
        // frames start at a known point.
        const int before = app->tcp().clientCount();
        s.socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(waitFor([&] { return app->tcp().clientCount() == before + 1; }));
        EXPECT_TRUE(waitFor([&] {
            s.pump();
            return s.bytes.contains("\r\n");
        }));
        return s;
    }

    // Everything the station received before a marker broadcast sent now: what did not come
    // by then was never sent.
    std::vector<std::pair<ApplicationHeader, QByteArray>> framesBeforeMarker(Station& s) {
        app->ctx().sendBroadcast(QStringLiteral("Marke"), 0);
        std::vector<std::pair<ApplicationHeader, QByteArray>> f;
        // The wait ends only when the last parsed frame is the marker; if it never comes, f holds
        // whatever arrived and the check below fails.
        waitFor([&] { return !(f = s.frames()).empty() && f.back().second == "Marke"; });
        EXPECT_FALSE(f.empty());
        if (!f.empty()) f.pop_back();
        return f;
    }

    // Waits until the station holds `n` frames and returns them.
    std::vector<std::pair<ApplicationHeader, QByteArray>> framesOf(Station& s, std::size_t n) {
        std::vector<std::pair<ApplicationHeader, QByteArray>> f;
        // Returns what has arrived when waitFor gives up, so a shortfall shows in the caller's
        // size check.
        waitFor([&] { return (f = s.frames()).size() >= n; });
        return f;
    }

    // Stations live behind unique_ptr so the references returned by connectStation stay valid as
    // the vector grows.
    std::vector<std::unique_ptr<Station>> stations;
};

TEST_F(CloseQueryTest, WithWorkstationsTheyAreWarnedAndTheCountdownGrantsTheClose) {
    startServer();
    Station& a = connectStation();
    Station& b = connectStation();
    int closeRequested = 0;
    QObject::connect(app.get(), &ServerApp::closeRequested, [&] { ++closeRequested; });

    // With workstations connected the first close request is refused; it starts the countdown and
    // sends the warning to each station.
    EXPECT_FALSE(app->FormCloseQuery());
    for (Station* s : {&a, &b}) {
        const auto frames = framesOf(*s, 1);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].first.command, "XX");
        EXPECT_EQ(frames[0].first.name, "");
        EXPECT_EQ(frames[0].second, "Achtung ! Server wird gestoppt...");
    }
    StopCountdown& countdown = app->stopCountdown();
    EXPECT_TRUE(countdown.running());
    EXPECT_FALSE(app->ctx().flags.closeAllowed);
    EXPECT_TRUE(app->log().contains("Server wird in 8 Sekunden beendet."));

    // A second close request meanwhile neither warns again nor starts over.
    countdown.tick();
    EXPECT_FALSE(app->FormCloseQuery());
    EXPECT_EQ(countdown.counter(), 1);
    // The counter reaches kTicks - 1 and still no close is requested; the next tick requests it
    // once and allows the close.
    for (int i = 2; i < StopCountdown::kTicks; ++i) countdown.tick();
    EXPECT_EQ(closeRequested, 0);
    countdown.tick();
    EXPECT_EQ(closeRequested, 1);
    EXPECT_FALSE(countdown.running());
    EXPECT_TRUE(app->ctx().flags.closeAllowed);
    EXPECT_TRUE(app->FormCloseQuery());
    // A tick after the countdown has ended requests nothing more.
    countdown.tick();
    EXPECT_EQ(closeRequested, 1);
    // Station a received only the warning: neither the second request nor the end of the countdown
    // sent another frame.
    EXPECT_EQ(framesBeforeMarker(a).size(), 1u);
}

TEST_F(CloseQueryTest, CancelledCountdownKeepsTheServerAndTheNextRequestStartsOver) {
    startServer();
    Station& a = connectStation();
    EXPECT_FALSE(app->FormCloseQuery());
    app->stopCountdown().tick();
    app->stopCountdown().cancel();
    EXPECT_TRUE(app->log().contains("Beenden abgebrochen : Server läuft weiter."));
    EXPECT_FALSE(app->stopCountdown().running());

    // After a cancel, a new request starts from zero and warns again, so station a now holds two
    // warnings.
    EXPECT_FALSE(app->FormCloseQuery());
    EXPECT_EQ(app->stopCountdown().counter(), 0);
    EXPECT_EQ(framesOf(a, 2).size(), 2u);

    // A second stop signal ends the countdown at once.
    int closeRequested = 0;
    QObject::connect(app.get(), &ServerApp::closeRequested, [&] { ++closeRequested; });
    // finishNow skips the remaining ticks and requests the close at once.
    app->stopCountdown().finishNow();
    EXPECT_EQ(closeRequested, 1);
    EXPECT_TRUE(app->FormCloseQuery());
}

TEST_F(CloseQueryTest, WithoutWorkstationsOrWithQuickStopTheCloseIsImmediate) {
    startServer();
    Station& a = connectStation();
    a.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return app->tcp().clientCount() == 0; }));
    // Disconnecting the last workstation does not allow the close by itself; the next
    // FormCloseQuery grants it without a countdown.
    EXPECT_FALSE(app->ctx().flags.closeAllowed);  // a workstation was there
    EXPECT_TRUE(app->FormCloseQuery());
    EXPECT_FALSE(app->stopCountdown().running());

    // Restarts the server with quick stop; the old stations are dropped with it.
    app.reset();
    stations.clear();
    startServer(true);
    Station& b = connectStation();
    EXPECT_TRUE(app->FormCloseQuery());
    EXPECT_TRUE(app->log().contains("Quick-Stop"));
    EXPECT_FALSE(app->stopCountdown().running());
    // Under quick stop not even the warning was sent.
    EXPECT_TRUE(framesBeforeMarker(b).empty());
}

TEST_F(CloseQueryTest, OperatorBroadcastReachesEveryWorkstation) {
    startServer();
    Station& a = connectStation();
    Station& b = connectStation();
    // 907 characters is accepted; the 908-character answer below is refused with a message that
    // names its length.
    const QString longest(907, 'x');
    // An empty answer and a cancelled prompt send nothing and show no message; only the third and
    // fifth answers reach the stations.
    ui.textAnswers = {QString(), std::nullopt, QString("Bitte neu anmelden"), QString(908, 'y'), longest};
    for (int i = 0; i < 5; ++i) app->menuBroadcast();
    EXPECT_EQ(ui.prompts.first(), "Rundruf / Nachricht ?");
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_TRUE(ui.messages.first().startsWith("Die Nachricht ist zu lang (908 Zeichen"));
    for (Station* s : {&a, &b}) {
        const auto frames = framesOf(*s, 2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].first.command, "XX");
        // 00000018 is the 18 characters of "Bitte neu anmelden" written as an eight-digit length.
        EXPECT_EQ(frames[0].first.length, "00000018");
        EXPECT_EQ(frames[0].first.name, "");
        EXPECT_EQ(frames[0].second, "Bitte neu anmelden");
        // The message goes out encoded as toCp1252 encodes it.
        EXPECT_EQ(frames[1].second, toCp1252(longest));
    }
}

TEST_F(CloseQueryTest, RightsDialogClosedTellsAllWorkstations) {
    startServer();
    Station& a = connectStation();
    Station& b = connectStation();
    Station& c = connectStation();
    // Closing the rights administration sends each station a USER frame from plant @_ANL0 carrying
    // "Rechte".
    RightsAdmin(app->ctx(), app->users()).close();
    for (Station* s : {&a, &b, &c}) {
        const auto frames = framesOf(*s, 1);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].first.name, "USER");
        EXPECT_EQ(frames[0].first.plant, "@_ANL0");
        EXPECT_EQ(frames[0].first.date, "15.03.2024");
        EXPECT_EQ(frames[0].second, "Rechte");
    }
}

}  // namespace
}  // namespace karstell
