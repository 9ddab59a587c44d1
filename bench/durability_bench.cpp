// What it costs that a day record is on disk before "OK": one "DW" request from the complete
// frame to the reply (journal entry synced, record written, diary synced), against the bare
// in-place write of the same record without journal and sync. Each reports the median and
// the 99th percentile of the single requests (p50_us, p99_us). Run it on the disk the data
// directory lives on (TMPDIR).
#include "base/operator_ui.h"
#include "base/server_context.h"
#include "diary/diary_file.h"
#include "diary/diary_record.h"
#include "net/application_header.h"
#include "net/client_session.h"
#include "net/dispatcher.h"
#include "net/write_commands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace karstell;

class NullSession : public ClientSession {
public:
    QString peerAddr() const override { return QStringLiteral("127.0.0.1"); }
    QString peerPort() const override { return QStringLiteral("1"); }
    void send(const QByteArray& bytes) override {
        ++replies;
        // "OK" sits in the status field of the reply header.
        if (bytes.contains("OK")) ++acknowledged;
    }
    int replies = 0;
    int acknowledged = 0;
};

// A server context around a temporary data directory holding plant 1 with the year 2024.
struct Site {
    Site() : log(clock), ui([](const QString&) {}), ctx(config, log, clock, ui) {
        config.startDir = dir.path() + '/';
        config.configPath = config.startDir + "karstellserver.ini";
        QDir().mkpath(config.plantDir(1));
        QFile f(config.plantDir(1) + "/DATA32.TGB");
        if (!f.open(QIODevice::WriteOnly)) return;
        TDateTime first = 0;
        tryEncodeDate(2024, 1, 1, first);
        QByteArray bytes(static_cast<qsizetype>(data32::kRecordSize), '\0');
        for (int i = 0; i < 366; ++i) {
            DiaryRecord r;
            int y = 0, m = 0, d = 0;
            decodeDate(first + i, y, m, d);
            for (int v = 1; v <= data32::kParameterCount; ++v) r[v] = v + i / 1000.0;
            r[data32::kLockIndex] = 0;
            r.setDate(d, m, y);
            r.toBytes(reinterpret_cast<unsigned char*>(bytes.data()));
            f.write(bytes);
        }
        ok = f.flush();
    }
    QTemporaryDir dir;
    ServerConfig config;
    ManualClock clock{45366.5};
    ServerLog log;
    HeadlessUi ui;
    ServerContext ctx;
    bool ok = false;
};

DiaryRecord day(int value) {
    DiaryRecord r;
    for (int v = 1; v <= data32::kParameterCount; ++v) r[v] = v + value / 1000.0;
    r[data32::kLockIndex] = 0;
    r.setDate(5, 3, 2024);
    return r;
}

std::string writeFrame(const DiaryRecord& r) {
    std::string data(data32::kRecordSize, '\0');
    r.toBytes(reinterpret_cast<unsigned char*>(data.data()));
    ApplicationHeader h;
    h.plant = "@_ANL1";
    h.date = "05.03.2024";
    h.command = "DW";
    h.length = formatDataLength(static_cast<std::int64_t>(data.size()));
    h.checksum = byteSum(data);
    const HeaderBytes b = encodeHeader(h);
    return std::string(b.begin(), b.end()) + data;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * static_cast<double>(micros.size())))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
}

// One "DW" from the complete frame to the "OK": the durable path.
void BM_DayWriteRequest(benchmark::State& state) {
    Site site;
    if (!site.ok) {
        state.SkipWithError("cannot write diary");
        return;
    }
    Dispatcher dispatcher(site.ctx);
    registerWritingCommands(dispatcher, [] { return SessionList{}; });
    NullSession session;
    session.ClientPlant = QStringLiteral("@_ANL1");
    tryEncodeDate(2024, 3, 5, session.ClientDate);
    const std::string frames[2] = {writeFrame(day(1)), writeFrame(day(2))};
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const std::string& frame = frames[i++ % 2];
        const auto start = std::chrono::steady_clock::now();
        if (session.Frame.feed(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()).event !=
            FrameAssembler::Event::RequestComplete) {
            state.SkipWithError("request not complete");
            break;
        }
        dispatcher.CliSocketDataComplete(session);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    if (session.acknowledged != static_cast<int>(state.iterations()))
        state.SkipWithError("a write was not acknowledged");
    reportPercentiles(state, micros);
}
BENCHMARK(BM_DayWriteRequest)->Unit(benchmark::kMicrosecond)->Iterations(500);

// The same day written the way it was before: search, read, write in place, no journal and
// no sync (what the write cost when "OK" did not wait for the disk).
void BM_DayWriteWithoutSync(benchmark::State& state) {
    Site site;
    if (!site.ok) {
        state.SkipWithError("cannot write diary");
        return;
    }
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        DiaryFile file(site.ctx);
        std::uint16_t n = 0;
        if (!file.openPlant(QStringLiteral("@_ANL1")) || !file.SucheDaten(2024, 3, 5, n) || !file.Lesen(n)) {
            state.SkipWithError("diary not readable");
            break;
        }
        day(i++ % 2).toBytes(file.IoBuffer.data());
        FileAccessDescriptor& d = file.descriptor();
        d.position = n;
        d.step = FileStep::Seek;
        PerformFileStep(d);
        d.step = FileStep::Write;
        d.recordCount = 1;
        PerformFileStep(d);
        if (d.result != 0) state.SkipWithError("write failed");
        file.close();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    reportPercentiles(state, micros);
}
BENCHMARK(BM_DayWriteWithoutSync)->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace
