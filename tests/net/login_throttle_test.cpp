// The login throttle across connections: the curve of pauses, counting per peer and per user
// name, the limit of failures per second, forgetting and the summary lines of the log.
#include "net/login_throttle.h"

#include <gtest/gtest.h>

namespace karstell {
namespace {

TEST(LoginThrottleTest, PauseGrowsFromTheFourthFailureAndIsCapped) {
    const LoginThrottle::Settings settings;
    const qint64 expected[] = {0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000};
    for (int failures = 0; failures < 11; ++failures)
        EXPECT_EQ(LoginThrottle::delayAfter(failures, settings), expected[failures]) << failures;
    EXPECT_EQ(LoginThrottle::delayAfter(1000, settings), 30000);
}

TEST(LoginThrottleTest, FailuresCountPerPeerAndPerUserNameWhateverTheConnection) {
    LoginThrottle::Settings settings;
    settings.failuresPerSecond = 0;
    LoginThrottle t(settings);
    qint64 now = 100000;
    // Three guesses of one peer at three names: the peer is held, the names are not.
    for (const char* user : {"a", "b", "c"}) {
        EXPECT_EQ(t.waitMs("10.0.0.9", user, now), 0);
        t.recordFailure("10.0.0.9", user, now);
    }
    EXPECT_EQ(t.waitMs("10.0.0.9", "d", now), 1000);
    EXPECT_EQ(t.waitMs("10.0.0.8", "d", now), 0);
    EXPECT_EQ(t.waitMs("10.0.0.9", "d", now + 400), 600);
    // Three guesses at one name from three peers: the name is held for every peer, in any case.
    for (const char* peer : {"10.0.1.1", "10.0.1.2", "10.0.1.3"}) t.recordFailure(peer, "Meier", now);
    EXPECT_EQ(t.waitMs("10.0.1.4", "MEIER", now), 1000);
    // Its owner logs in: the name is free again; the guessing peer stays held.
    t.recordSuccess("meier");
    EXPECT_EQ(t.waitMs("10.0.1.4", "Meier", now), 0);
    t.recordFailure("10.0.0.9", "d", now + 1000);
    EXPECT_EQ(t.waitMs("10.0.0.9", "e", now + 1000), 2000);
    // 15 minutes after the last failure everything is forgotten.
    now += 1000 + 15 * 60 * 1000;
    EXPECT_EQ(t.waitMs("10.0.0.9", "e", now), 0);
    EXPECT_EQ(t.countedPeers(), 0);
    EXPECT_EQ(t.countedUsers(), 0);
}

TEST(LoginThrottleTest, FailuresPerSecondAreLimitedForAllPeersTogether) {
    LoginThrottle::Settings settings;
    settings.failuresPerSecond = 3;
    LoginThrottle t(settings);
    for (int i = 0; i < 3; ++i) t.recordFailure("10.0.2." + QString::number(i), "u" + QString::number(i), 5200);
    EXPECT_EQ(t.waitMs("10.0.3.1", "x", 5300), 700);
    EXPECT_EQ(t.waitMs("10.0.3.1", "x", 6000), 0);
}

TEST(LoginThrottleTest, OneSummaryLinePerPeerAndMinute) {
    LoginThrottle t;
    const QString peer = "192.168.10.7";
    EXPECT_TRUE(t.reportsInDetail(peer));
    t.recordFailure(peer, "Meier", 0);
    EXPECT_FALSE(t.reportsInDetail(peer));
    const QStringList names = {"Meier", "admin", "Meier", "a\r\nb", "x1", "x2", "x3", "x4"};
    for (int i = 0; i < 400; ++i) t.recordFailure(peer, names[i % names.size()], 1000 + i);
    EXPECT_TRUE(t.takeSummaries(59999).isEmpty());
    const QStringList lines = t.takeSummaries(60000);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0],
              "400 fehlgeschlagene Anmeldungen von 192.168.10.7 (Benutzer Meier, admin, a<0D><0A>b, x1, x2, ...)");
    // The next minute collects anew; a quiet minute ends the summary, and the next failure
    // is logged in full again.
    t.recordFailure(peer, "Meier", 70000);
    EXPECT_EQ(t.takeSummaries(120000), QStringList{"1 fehlgeschlagene Anmeldung von 192.168.10.7 (Benutzer Meier)"});
    EXPECT_TRUE(t.takeSummaries(180000).isEmpty());
    EXPECT_FALSE(t.hasOpenMinutes());
    EXPECT_TRUE(t.reportsInDetail(peer));
}

}  // namespace
}  // namespace karstell
