// Four workstations write as fast as they can while the server is killed (SIGKILL) at random
// moments. After every restart each workstation's day holds the last value the server
// acknowledged (or the one it was sending when the server died), and every record is whole:
// all its values belong to one write. Plant 1 has a diary from 01.01.2024; workstation w
// writes day w+1 of March, value v = k * 1000 + v for its k-th write.
#include "karstell_client.h"
#include "support/test_env.h"
#include "support/workstation.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace karstell {
namespace {

using client::Connection;
using client::Frame;

constexpr int kWorkstations = 4;
constexpr int kRounds = 10;

std::string dayText(int w) { return "0" + std::to_string(w + 1) + ".03.2024"; }

DiaryRecord withValues(DiaryRecord r, std::int64_t k) {
    for (int v = 1; v <= data32::kParameterCount; ++v) r[v] = static_cast<double>(k * 1000 + v);
    return r;
}

// The write number a record holds, or -1 when its values do not all belong to one write.
std::int64_t writeNumber(const DiaryRecord& r) {
    const auto k = static_cast<std::int64_t>((r[1] - 1) / 1000);
    for (int v = 1; v <= data32::kParameterCount; ++v)
        if (r[v] != static_cast<double>(k * 1000 + v)) return -1;
    return k;
}

struct Workstation {
    std::int64_t acknowledged = 0;  // the last write answered with "OK"
    std::int64_t sent = 0;          // the last write sent (acknowledged or not)
    std::string failure;
};

// Reads its day, then writes it again and again until the connection breaks.
void writeUntilKilled(std::uint16_t port, int w, Workstation& ws, const std::atomic<bool>& stop) {
    Connection c;
    std::string error;
    // A connection the kill cuts short is no failure: only a refusal is.
    if (!c.open("127.0.0.1", port, 5000, &error)) return;
    const auto read = c.request({"@_ANL1", dayText(w), "DR", {}, {}, {}, {}}, 5000, &error);
    if (!read) return;
    const auto day = client::decodeDayRecord(*read);
    if (!day) {
        ws.failure = "DR " + dayText(w) + " refused";
        return;
    }
    while (!stop) {
        const std::int64_t k = ws.acknowledged + 1;
        ws.sent = k;
        const auto reply = c.request(
            {"@_ANL1", dayText(w), "DW", {}, client::encodeDayRecord(withValues(*day, k)), {}, {}}, 5000, &error);
        if (!reply) return;  // killed
        if (!reply->ok()) {
            ws.failure = "DW " + std::to_string(k) + " refused";
            return;
        }
        ws.acknowledged = k;
    }
}

TEST(KillE2E, EveryAcknowledgedWriteSurvivesAndNoRecordIsTorn) {
    QTemporaryDir dir;
    const QString diary = dir.path() + "/@_ANL1/DATA32.TGB";
    QDir().mkpath(dir.path() + "/@_ANL1");
    test::writeDiary(diary, 2024, 1, 1, 70);
    auto records = test::readRecords(diary);
    for (int w = 0; w < kWorkstations; ++w) records[60 + w] = withValues(records[60 + w], 0);  // 01.03.2024 ...
    test::writeRecords(diary, records);

    std::vector<Workstation> stations(kWorkstations);
    std::mt19937 random(std::random_device{}());
    // Round kRounds only looks at what the last kill left.
    for (int round = 0; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::ServerProcess server(dir.path());
        ASSERT_TRUE(server.start()) << server.lines().join('\n').toStdString();

        // What the previous round left: the acknowledged write or the one in flight, whole.
        {
            Connection c = test::connectTo(server);
            ASSERT_TRUE(c.isOpen());
            for (int w = 0; w < kWorkstations; ++w) {
                const auto f = test::replyTo(c, {"@_ANL1", dayText(w), "DR", {}, {}, {}, {}});
                ASSERT_TRUE(f && f->ok());
                const auto r = client::decodeDayRecord(*f);
                ASSERT_TRUE(r);
                const std::int64_t k = writeNumber(*r);
                EXPECT_NE(k, -1) << "torn record on " << dayText(w);
                EXPECT_TRUE(k == stations[w].acknowledged || k == stations[w].sent)
                    << dayText(w) << ": " << k << ", acknowledged " << stations[w].acknowledged << ", sent "
                    << stations[w].sent;
                EXPECT_EQ((*r)[data32::kDayIndex], w + 1);
                stations[w].acknowledged = stations[w].sent = std::max<std::int64_t>(k, 0);
            }
        }
        if (round == kRounds) break;
        ASSERT_TRUE(server.waitForLine("PC beendet Verbindung:", 5000));

        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int w = 0; w < kWorkstations; ++w)
            threads.emplace_back(writeUntilKilled, server.port(), w, std::ref(stations[w]), std::cref(stop));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(150, 900)(random)));
        ::kill(static_cast<pid_t>(server.pid()), SIGKILL);
        stop = true;
        ASSERT_TRUE(server.waitForExit(5000));
        for (std::thread& t : threads) t.join();
        for (const Workstation& ws : stations) EXPECT_EQ(ws.failure, "");
    }
    std::int64_t total = 0;
    for (const Workstation& ws : stations) total += ws.acknowledged;
    EXPECT_GT(total, kRounds);  // the workstations did get writes through
}

}  // namespace
}  // namespace karstell
