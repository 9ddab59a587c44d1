// Recalculation of all formulas of the demo plant (templates/XNAM32.csv with
// templates/LIMITS.INI) over ten years of diary (3653 days), through runRecalculation as
// the dialog and karstell-admin call it: each day read, computed, written, and the event
// loop served once per day.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "base/server_context.h"
#include "diary/diary_record.h"
#include "diary/parameter_csv.h"
#include "diary/parameter_entry.h"
#include "diary/parameter_table.h"
#include "formula/recalculation.h"

namespace karstell {
namespace {

constexpr int kDays = 3653;

// templates/ lies two levels above this file.
QString templatePath(const char* name) {
    QString here = QString::fromUtf8(__FILE__);
    here.truncate(here.lastIndexOf('/'));
    here.truncate(here.lastIndexOf('/'));
    return here + QStringLiteral("/templates/") + QString::fromUtf8(name);
}

// A plausible day n: meters that rise, measured values that vary a little.
DiaryRecord demoDay(TDateTime date, int n) {
    DiaryRecord r;
    int y = 0, m = 0, d = 0;
    decodeDate(date, y, m, d);
    r.setDate(d, m, y);
    r[data32::kLockIndex] = 0;
    r[1] = n % 5;
    r[2] = (n % 7) * 0.4;
    r[3] = 5 + n % 20;
    r[4] = 100000 + 2500.0 * n + (n % 3) * 40;
    r[7] = 11 + (n % 9) * 0.5;
    r[8] = 380 + n % 50;
    r[9] = 35 + n % 10;
    r[10] = 7 + (n % 4) * 0.5;
    r[12] = n % 11 == 0 ? 30 : 0;
    r[14] = 2 + (n % 5) * 0.1;
    r[15] = 4 + (n % 3) * 0.2;
    r[16] = 380 + n % 40;
    if (n % 6 != 0) r[18] = 28 + n % 9;  // no sample on some days
    r[19] = 1 + (n % 8) * 0.5;
    r[20] = 0.5 + (n % 5) * 0.1;
    r[25] = 50000 + 1250.0 * n;
    r[28] = 30 + n % 12;
    return r;
}

bool setUpPlant(const ServerConfig& config, TDateTime first) {
    QFile csv(templatePath("XNAM32.csv"));
    std::vector<ParameterEntry> entries;
    QString error;
    if (!csv.open(QIODevice::ReadOnly) || !parseParameterCsv(QString::fromUtf8(csv.readAll()), entries, &error))
        return false;
    const QString dir = config.plantDir(1);
    QDir().mkpath(dir);
    QFile xnam(dir + QStringLiteral("/XNAM32.TGB"));
    if (!xnam.open(QIODevice::WriteOnly) || xnam.write(encodeParameterFile(entries)) < 0) return false;
    xnam.close();
    QFile::copy(templatePath("LIMITS.INI"), dir + QStringLiteral("/LIMITS.INI"));
    QByteArray bytes(static_cast<qsizetype>(kDays) * static_cast<qsizetype>(data32::kRecordSize), '\0');
    for (int n = 0; n < kDays; ++n) {
        demoDay(first + n, n)
            .toBytes(reinterpret_cast<unsigned char*>(bytes.data()) +
                     static_cast<qsizetype>(n) * static_cast<qsizetype>(data32::kRecordSize));
    }
    QFile diary(dir + QStringLiteral("/DATA32.TGB"));
    return diary.open(QIODevice::WriteOnly) && diary.write(bytes) == bytes.size();
}

void BM_RecalculateAllFormulasTenYears(benchmark::State& state) {
    QTemporaryDir temp;
    ServerConfig config;
    config.startDir = temp.path() + '/';
    TDateTime first = 0;
    tryEncodeDate(2015, 1, 1, first);
    ManualClock clock(first + kDays);
    ScriptedUi ui;
    ServerLog log(clock);
    ServerContext ctx(config, log, clock, ui);
    ctx.run.onlineAcquisition = false;
    if (!setUpPlant(config, first)) {
        state.SkipWithError("demo plant not set up");
        return;
    }
    ParameterTable params;
    RecalculationRequest request;
    request.plantDirName = QStringLiteral("@_ANL1");
    request.start = first;
    request.end = first + kDays - 1;
    request.options.allFormulas = true;
    int progressCalls = 0;
    const RecalculationProgress progress = [&](int, int) { ++progressCalls; };

    // The first run brings the formula values in order; the timed ones recompute them.
    ui.yesNoAnswers.push_back(true);
    RecalculationResult result = runRecalculation(ctx, params, request, progress);
    if (!result.completed() || result.daysWritten != kDays) {
        state.SkipWithError("the first run did not complete");
        return;
    }
    const int firstChanged = result.valuesChanged;
    for (auto _ : state) {
        ui.yesNoAnswers.push_back(true);
        result = runRecalculation(ctx, params, request, progress);
        benchmark::DoNotOptimize(result.daysWritten);
    }
    if (!result.completed() || result.daysWritten != kDays) state.SkipWithError("a timed run did not complete");
    state.counters["days"] = kDays;
    state.counters["changed_first_run"] = firstChanged;  // the formulas did compute something
    state.counters["changed"] = result.valuesChanged;
    state.counters["days/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kDays, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RecalculateAllFormulasTenYears)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace karstell

// The run serves the event loop once per day, so there must be one.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
