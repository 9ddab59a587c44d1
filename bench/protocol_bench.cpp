// Costs of the protocol's hot path without the network: header encode/decode, the frame
// assembler, and one "DR" request through the dispatcher against a diary on disk.
#include "base/operator_ui.h"
#include "base/server_context.h"
#include "diary/diary_record.h"
#include "net/application_header.h"
#include "net/client_session.h"
#include "net/dispatcher.h"
#include "net/frame_assembler.h"
#include "net/read_commands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace karstell;

// Encodes the header with the data length and byte checksum of dataSize filler bytes, then appends
// those bytes directly after the header.
std::string requestFrame(const std::string& command, const std::string& date, std::size_t dataSize) {
    ApplicationHeader h;
    h.plant = "@_ANL1";
    h.date = date;
    h.command = command;
    const std::string data(dataSize, 'x');
    h.length = formatDataLength(static_cast<std::int64_t>(data.size()));
    h.checksum = byteSum(data);
    const HeaderBytes b = encodeHeader(h);
    return std::string(b.begin(), b.end()) + data;
}

// Encodes into a buffer allocated once, so the timing covers only the encoding itself.
void BM_EncodeHeader(benchmark::State& state) {
    ApplicationHeader h;
    h.plant = "@_ANL1";
    h.date = "05.03.2024";
    h.command = "DR";
    h.status = "OK";
    h.length = formatDataLength(2024);
    h.name = "64";
    h.checksum = 33172.936;
    HeaderBytes out{};
    for (auto _ : state) {
        encodeHeader(h, out.data());
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_EncodeHeader);

// The frame carries no data, so decodeHeader reads only the header bytes at p.
void BM_DecodeHeader(benchmark::State& state) {
    const std::string frame = requestFrame("DR", "05.03.2024", 0);
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.data());
    for (auto _ : state) {
        ApplicationHeader h = decodeHeader(p);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_DecodeHeader);

// One request fed in reads of the given size (the last one may be shorter).
void BM_AssembleRequest(benchmark::State& state) {
    // range(0) is the data size and range(1) the size of each read. With 2024 data bytes and
    // 500-byte reads, the frame is fed in pieces of 500 bytes, and the last piece holds the
    // remainder.
    const std::size_t dataSize = static_cast<std::size_t>(state.range(0));
    const std::size_t chunk = static_cast<std::size_t>(state.range(1));
    const std::string frame = requestFrame("DW", "05.03.2024", dataSize);
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.data());
    FrameAssembler assembler;
    // One assembler is reused across all iterations, so each completed frame must leave it ready
    // for the next one. Only the result of the final piece is checked.
    for (auto _ : state) {
        FrameAssembler::Result r;
        for (std::size_t from = 0; from < frame.size(); from += chunk) {
            // std::min trims the last piece to whatever is left of the frame.
            r = assembler.feed(p + from, std::min(chunk, frame.size() - from));
        }
        if (r.event != FrameAssembler::Event::RequestComplete) state.SkipWithError("request not complete");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frame.size()));
}
// The cases cover an empty request, the same 2024 bytes read in 5000-byte and in 500-byte pieces,
// and data much larger than one read.
BENCHMARK(BM_AssembleRequest)->Args({0, 5000})->Args({2024, 5000})->Args({2024, 500})->Args({50000, 5000});

// Counts the bytes handed to send, so the replies can be checked without a socket.
class NullSession : public ClientSession {
public:
    QString peerAddr() const override { return QStringLiteral("127.0.0.1"); }
    QString peerPort() const override { return QStringLiteral("1"); }
    void send(const QByteArray& bytes) override { sentBytes += bytes.size(); }
    qsizetype sentBytes = 0;
};

// A "DR" request from the complete frame to the reply, including the diary file access.
void BM_DayRequest(benchmark::State& state) {
    QTemporaryDir dir;
    ServerConfig config;
    config.startDir = dir.path() + '/';
    config.configPath = config.startDir + "karstellserver.ini";
    ManualClock clock(45366.5);
    ServerLog log(clock);
    HeadlessUi ui([](const QString&) {});
    ServerContext ctx(config, log, clock, ui);
    QDir().mkpath(config.plantDir(1));
    {
        // Writes 366 days starting 1 January 2024 with values v + i/1000, so every day's record
        // differs. The enclosing scope closes f before the dispatcher opens the diary.
        QFile f(config.plantDir(1) + "/DATA32.TGB");
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write diary");
            return;
        }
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
    }
    Dispatcher dispatcher(ctx);
    // Only reading commands are registered, and DR is the one command this benchmark sends.
    registerReadingCommands(dispatcher);
    NullSession session;
    const std::string frame = requestFrame("DR", "05.03.2024", 0);
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.data());
    for (auto _ : state) {
        // Feeding the whole frame in one call must complete a request every time; otherwise the
        // loop stops and the run is flagged.
        if (session.Frame.feed(p, frame.size()).event != FrameAssembler::Event::RequestComplete) {
            state.SkipWithError("request not complete");
            break;
        }
        dispatcher.CliSocketDataComplete(session);
    }
    // Every reply must total 93 + 2024 = 2117 bytes. After 10 iterations, sentBytes must therefore
    // be 21170.
    if (session.sentBytes != static_cast<qsizetype>(state.iterations()) * (93 + 2024)) {
        state.SkipWithError("unexpected replies");
    }
}
BENCHMARK(BM_DayRequest);

}  // namespace
