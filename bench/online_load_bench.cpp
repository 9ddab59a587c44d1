// The cost of one online value file (the unit of work between two points where the poll
// lets client requests run) and of its parts: the definition loading that every file
// repeats, and the whole file from rename to record write. The demo plant of templates/
// (6 online values, formulas) with a diary of 2024.
// bench/online_load.sh measures the effect on workstation requests with the real server.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "acquisition/online_acquisition.h"
#include "base/server_context.h"
#include "diary/diary_record.h"
#include "diary/init_names.h"
#include "diary/parameter_csv.h"
#include "diary/parameter_entry.h"
#include "diary/parameter_table.h"

namespace karstell {
namespace {

// Two truncations at the last slash climb from this source file to the directory above bench/,
// where templates/ is found.
QString templatePath(const char* name) {
    QString here = QString::fromUtf8(__FILE__);
    here.truncate(here.lastIndexOf('/'));
    here.truncate(here.lastIndexOf('/'));
    return here + QStringLiteral("/templates/") + QString::fromUtf8(name);
}

// Sets up plant 1 in a temporary directory with one online directory, the demo definitions, the
// limits and a full 2024 diary, then loads the definitions into params. ok records whether the CSV
// parse, the definition file and the diary all succeeded; the LIMITS.INI copy does not affect it.
struct DemoPlant {
    // Members are built in declaration order, so clock exists before log, and config, log, clock
    // and ui all exist before ctx is built from them.
    DemoPlant() : log(clock), ctx(config, log, clock, ui) {
        config.startDir = temp.path() + '/';
        ctx.run.onlineAcquisition = true;
        config.onlineCount = 1;
        onlineDir = config.plantDir(1) + QStringLiteral("/ONLINE");
        config.onlineDirs = {onlineDir};
        QDir().mkpath(onlineDir);
        QFile csv(templatePath("XNAM32.csv"));
        std::vector<ParameterEntry> entries;
        QString error;
        ok = csv.open(QIODevice::ReadOnly) && parseParameterCsv(QString::fromUtf8(csv.readAll()), entries, &error);
        QFile xnam(config.plantDir(1) + QStringLiteral("/XNAM32.TGB"));
        ok = ok && xnam.open(QIODevice::WriteOnly) && xnam.write(encodeParameterFile(entries)) > 0;
        xnam.close();
        QFile::copy(templatePath("LIMITS.INI"), config.plantDir(1) + QStringLiteral("/LIMITS.INI"));
        QByteArray diary;
        // Writes 366 consecutive days from 1 January 2024, a leap year, with every value set to
        // its own index and index 250 zeroed. For example, i = 59 decodes to 29.02.2024.
        for (int i = 0; i < 366; ++i) {
            TDateTime d = 0;
            tryEncodeDate(2024, 1, 1, d);
            int y = 0, m = 0, day = 0;
            decodeDate(d + i, y, m, day);
            DiaryRecord r;
            for (int v = 1; v <= 249; ++v) r[v] = v;
            r[250] = 0;
            r.setDate(day, m, y);
            QByteArray bytes(static_cast<qsizetype>(data32::kRecordSize), '\0');
            r.toBytes(reinterpret_cast<unsigned char*>(bytes.data()));
            diary += bytes;
        }
        QFile data(config.plantDir(1) + QStringLiteral("/DATA32.TGB"));
        ok = ok && data.open(QIODevice::WriteOnly) && data.write(diary) == diary.size();
        data.close();
        // The definitions are loaded once here; BM_InitNamesWithRequestLists repeats this load in
        // every iteration.
        Init_Names(ctx, params, QStringLiteral("@_ANL1"));
    }

    QTemporaryDir temp;
    ServerConfig config;
    ManualClock clock{45000.5};
    HeadlessUi ui{[](const QString&) {}};
    ServerLog log;
    ServerContext ctx;
    ParameterTable params;
    QString onlineDir;
    bool ok = false;
};

void BM_InitNamesWithRequestLists(benchmark::State& state) {
    DemoPlant plant;
    if (!plant.ok) {
        state.SkipWithError("demo plant not written");
        return;
    }
    // FlushLog runs inside the timed loop, so its cost is part of every measurement.
    for (auto _ : state) {
        Init_Names(plant.ctx, plant.params, QStringLiteral("@_ANL1"));
        plant.log.FlushLog();
    }
}
BENCHMARK(BM_InitNamesWithRequestLists)->Unit(benchmark::kMicrosecond);

void BM_OneValueFile(benchmark::State& state) {
    DemoPlant plant;
    if (!plant.ok) {
        state.SkipWithError("demo plant not written");
        return;
    }
    OnlineAcquisition acquisition(plant.ctx, plant.params);
    // Six pairs of lines, each a value index followed by its value written with a decimal comma,
    // every line ended by CRLF.
    const QByteArray body = "2\r\n1,5\r\n3\r\n7,25\r\n4\r\n102500\r\n7\r\n11,5\r\n14\r\n2,1\r\n25\r\n51250\r\n";
    int day = 0;
    for (auto _ : state) {
        // File creation is excluded from the timing. The file name is the date as yyyyMMdd.TGO and
        // cycles through the 366 days of 2024: iteration 0 writes 20240101.TGO, and iteration 366
        // reuses that name.
        state.PauseTiming();
        TDateTime d = 0;
        tryEncodeDate(2024, 1, 1, d);
        int y = 0, m = 0, dd = 0;
        decodeDate(d + (day++ % 366), y, m, dd);
        QFile f(plant.onlineDir +
                QStringLiteral("/%1%2%3.TGO").arg(y).arg(m, 2, 10, QLatin1Char('0')).arg(dd, 2, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(body);
        f.close();
        state.ResumeTiming();
        // A fresh timerOn set to true is handed to every poll, because the poll takes it by
        // reference. Only the poll itself is timed.
        bool timerOn = true;
        acquisition.poll(1, timerOn);
        state.PauseTiming();
        plant.log.FlushLog();
        state.ResumeTiming();
    }
    // If the poll has turned online acquisition off, the measured iterations were not normal file
    // processing, so the run is flagged.
    if (!plant.ctx.run.onlineAcquisition) state.SkipWithError("acquisition stopped");
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneValueFile)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace karstell
