/*
 * Tests how pushed server frames are built and routed. buildPushedFrame turns a text and its kind
 * into a full header plus Windows-1252 data. SendBroadcast, SendRecordNotice and
 * NotifyRecordChanged pick recipients from a session list by each session's plant and date. The
 * fixture has four sessions: two on plant 2 for different days, one on plant 1 and one that has
 * read nothing, so each routing rule shows in who receives a frame.
 */
#include "net/broadcasts.h"

#include "base/cp1252.h"
#include "net/fake_session.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

using test::dateOf;
using test::FakeSession;
using test::SentFrame;

class BroadcastsTest : public ::testing::Test {
protected:
    BroadcastsTest() {
        a.ClientPlant = "@_ANL2";
        a.ClientDate = dateOf(2024, 3, 14);
        b.ClientPlant = "@_ANL2";
        b.ClientDate = dateOf(2024, 3, 13);
        c.ClientPlant = "@_ANL1";
        c.ClientDate = dateOf(2024, 3, 14);
        // d never read anything.
    }
    SessionList all() { return {&a, &b, &c, &d}; }

    test::TestEnv env{2024, 3, 15};
    FakeSession a, b, c, d;
};

TEST_F(BroadcastsTest, PushedFrameCarriesTheTextAndItsKind) {
    const struct {
        int kind;
        const char* name;
    } kinds[] = {{0, ""}, {1, "AKTU"}, {2, "USER"}, {3, "DATE"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.kind);
        const auto bytes = buildPushedFrame(QStringLiteral("Größe 1234"), k.kind, dateOf(2024, 3, 15));
        ASSERT_TRUE(bytes);
        FakeSession s;
        s.send(*bytes);
        const SentFrame f = s.last();
        EXPECT_EQ(f.header.startMarker, "$US$");
        EXPECT_EQ(f.header.endMarker, "$VS$");
        EXPECT_EQ(f.header.plant, "@_ANL0");
        EXPECT_EQ(f.header.date, "15.03.2024");
        EXPECT_EQ(f.header.command, "XX");
        EXPECT_EQ(f.header.status, "OK");
        EXPECT_EQ(f.header.name, k.name);
        // "Größe 1234" is 10 bytes because ö and ß take one byte each in Windows-1252, and the
        // checksum is the byte sum of those bytes.
        EXPECT_EQ(f.header.length, "00000010");
        EXPECT_EQ(f.data, QByteArray("Gr\xF6\xDF"
                                     "e 1234"));
        EXPECT_EQ(f.header.checksum, byteSum(f.data.toStdString()));
    }
}

TEST_F(BroadcastsTest, TextsAndNoticesReachTheirRecipients) {
    EXPECT_EQ(SendBroadcast(env.ctx, all(), QStringLiteral("Rechte"), kBroadcastUser), 4);
    for (FakeSession* s : {&a, &b, &c, &d}) {
        ASSERT_EQ(s->sent.size(), 1u);
        EXPECT_EQ(s->last().header.name, "USER");
    }
    // Online values of plant 2 for the 14th: only who shows that day of that plant.
    EXPECT_EQ(SendRecordNotice(env.ctx, all(), QStringLiteral("Online"), 2, dateOf(2024, 3, 14) + 0.75), 1);
    EXPECT_EQ(a.sent.size(), 2u);
    EXPECT_EQ(a.last().header.name, "AKTU");
    EXPECT_EQ(a.last().data, "Online");
    // b has the wrong day, c the wrong plant and d no day, so each keeps only the first broadcast;
    // the time of day (0.75) does not stop a from matching the 14th.
    EXPECT_EQ(b.sent.size() + c.sent.size() + d.sent.size(), 3u);

    // Kind 1 without a day reaches nobody.
    EXPECT_EQ(SendBroadcast(env.ctx, all(), QStringLiteral("Online"), kBroadcastAktu), 0);
    EXPECT_EQ(a.sent.size(), 2u);

    // The change notice spares the writer.
    b.ClientDate = a.ClientDate;
    // b now shows the same plant and day as a, while c is on plant 1, so b is the only one of the
    // others to receive it; kind 0 carries an empty name.
    EXPECT_EQ(NotifyRecordChanged(env.ctx, all(), a, 2, a.ClientDate, kBroadcastText), 1);
    EXPECT_EQ(a.sent.size(), 2u);
    ASSERT_EQ(b.sent.size(), 2u);
    EXPECT_EQ(b.last().header.name, "");
    EXPECT_EQ(fromCp1252(b.last().data),
              "Der Datensatz wurde von einem anderen Benutzer geändert !\r\n                 Bitte lesen Sie den "
              "Datensatz neu ein.");
}

TEST_F(BroadcastsTest, TextAbove907BytesIsRefused) {
    EXPECT_TRUE(buildPushedFrame(QString(907, 'x'), 0, 0.0).has_value());
    // Eight hundred "ä" are 800 bytes in Windows-1252: still fine.
    EXPECT_TRUE(buildPushedFrame(QString(800, QChar(0xE4)), 0, 0.0).has_value());
    // Over the limit, no session gets anything, the call returns -1 and the refusal with its byte
    // count is logged.
    EXPECT_EQ(SendBroadcast(env.ctx, all(), QString(908, 'x'), kBroadcastText), -1);
    EXPECT_TRUE(a.sent.empty());
    EXPECT_TRUE(env.log.contains("Rundruf nicht gesendet : 908 Bytes (max. 907 Bytes) !"));
}

TEST_F(BroadcastsTest, MaintenanceNoticeOnlyWithWorkstations) {
    std::vector<std::pair<QString, int>> sent;
    env.stations.onBroadcast = [&](const QString& text, int kind) { sent.emplace_back(text, kind); };
    SendMaintenanceNotice(env.ctx);
    EXPECT_TRUE(sent.empty());
    // With the fixture's default count nothing was sent; once one workstation is reported, the
    // notice goes out with kind 0.
    env.stations.onCount = [] { return 1; };
    SendMaintenanceNotice(env.ctx);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "Wartungsarbeiten. Tagebuch bitte beenden !");
    EXPECT_EQ(sent[0].second, 0);
}

}  // namespace
}  // namespace karstell
