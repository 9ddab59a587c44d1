// The formula engine: one evaluation of each kind, and a typical day of the demo plant
// (templates/XNAM32.csv with templates/LIMITS.INI: every value in display order, as the
// online acquisition and the import compute a filled day).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/server_context.h"
#include "diary/init_names.h"
#include "diary/parameter_csv.h"
#include "diary/parameter_entry.h"
#include "diary/parameter_table.h"
#include "formula/evaluate_formula.h"
#include "formula/formula_engine.h"

namespace karstell {
namespace {

// templates/ lies two levels above this file.
QString templatePath(const char* name) {
    // Two truncations at the last slash first strip the file name from the compile-time source
    // path and then its directory. For /src/bench/formula_bench.cpp the result is
    // /src/templates/<name>.
    QString here = QString::fromUtf8(__FILE__);
    here.truncate(here.lastIndexOf('/'));
    here.truncate(here.lastIndexOf('/'));
    return here + QStringLiteral("/templates/") + QString::fromUtf8(name);
}

// Previous-day record passed to every evaluation alongside the current one. Only four indexes are
// set; all others keep DiaryRecord's default value.
DiaryRecord demoPrevious() {
    DiaryRecord r;
    r.setDate(1, 3, 2024);
    r[4] = 100000;
    r[6] = 2000;
    r[25] = 50000;
    r[29] = 700;
    return r;
}

// Current day holding the inputs the formulas refer to. The target indexes the benchmarks write
// into (5, 6, 11, 13, 21, 23, 24) are left unset here.
DiaryRecord demoCurrent() {
    DiaryRecord r;
    r.setDate(2, 3, 2024);
    r[1] = 0;
    r[2] = 1.2;
    r[3] = 7.5;
    r[4] = 102500;
    r[7] = 11.5;
    r[8] = 400;
    r[9] = 40;
    r[10] = 8;
    r[14] = 2.1;
    r[15] = 4;
    r[16] = 400;
    r[18] = 30;
    r[19] = 2;
    r[20] = 0.8;
    r[25] = 51250;
    r[28] = 35;
    return r;
}

// The job carries the stored text and the target index. Each iteration writes its result into
// current[index], so every later iteration starts from the record the previous one changed.
// DoNotOptimize on that slot keeps the evaluation from being discarded, and items processed counts
// one formula per iteration.
void evaluateOne(benchmark::State& state, const char* stored, int index) {
    DiaryRecord current = demoCurrent();
    const DiaryRecord previous = demoPrevious();
    FormulaJob job;
    job.index = index;
    job.stored = stored;
    for (auto _ : state) {
        evaluateFormulaText(job, current, previous, nullptr);
        benchmark::DoNotOptimize(current[index]);
    }
    state.SetItemsProcessed(state.iterations());
}

// Each case pairs a stored formula text with the index its result is written to.
void BM_Difference(benchmark::State& s) { evaluateOne(s, "$FD00004*1$", 5); }
void BM_RunningSum(benchmark::State& s) { evaluateOne(s, "$FS00005*1$", 6); }
void BM_Comparison(benchmark::State& s) { evaluateOne(s, "$FV00019*-999,0|10,0:1,0/0,0$", 24); }
void BM_Presence(benchmark::State& s) { evaluateOne(s, "$FJ00018$", 23); }
void BM_ArithmeticSum(benchmark::State& s) { evaluateOne(s, "$FW00005+W00012$", 13); }
void BM_ArithmeticProduct(benchmark::State& s) { evaluateOne(s, "$FW00005*W00008/1000$", 11); }
void BM_ArithmeticParentheses(benchmark::State& s) { evaluateOne(s, "$F(W00008-W00018)/W00008*100$", 21); }
BENCHMARK(BM_Difference);
BENCHMARK(BM_RunningSum);
BENCHMARK(BM_Comparison);
BENCHMARK(BM_Presence);
BENCHMARK(BM_ArithmeticSum);
BENCHMARK(BM_ArithmeticProduct);
BENCHMARK(BM_ArithmeticParentheses);

// The demo plant loaded through Init_Names, as the server does it.
void BM_TypicalDay(benchmark::State& state) {
    // Builds an isolated server context whose start directory is a temporary directory, removed
    // when temp goes out of scope. Online acquisition is switched off for the evaluation.
    QTemporaryDir temp;
    ServerConfig config;
    config.startDir = temp.path() + '/';
    ManualClock clock(45000.5);
    HeadlessUi ui([](const QString&) {});
    ServerLog log(clock);
    ServerContext ctx(config, log, clock, ui);
    ctx.run.onlineAcquisition = false;

    // The CSV template is parsed and re-encoded as the plant's XNAM32.TGB, so Init_Names reads the
    // same binary definition file the server reads. A failed read or parse marks the run as an
    // error.
    QFile csv(templatePath("XNAM32.csv"));
    std::vector<ParameterEntry> entries;
    QString error;
    if (!csv.open(QIODevice::ReadOnly) || !parseParameterCsv(QString::fromUtf8(csv.readAll()), entries, &error)) {
        state.SkipWithError("templates/XNAM32.csv not readable");
        return;
    }
    QDir().mkpath(config.plantDir(1));
    QFile xnam(config.plantDir(1) + QStringLiteral("/XNAM32.TGB"));
    if (!xnam.open(QIODevice::WriteOnly) || xnam.write(encodeParameterFile(entries)) < 0) {
        state.SkipWithError("cannot write XNAM32.TGB");
        return;
    }
    xnam.close();
    // LIMITS.INI is placed beside the definition file in plant directory 1, the directory this
    // benchmark uses for @_ANL1.
    QFile::copy(templatePath("LIMITS.INI"), config.plantDir(1) + QStringLiteral("/LIMITS.INI"));
    ParameterTable params;
    Init_Names(ctx, params, QStringLiteral("@_ANL1"));
    int formulas = 0;
    // Counts the values in display order that carry a formula. This count scales items processed,
    // so the reported rate is formulas evaluated per second.
    for (int index : params.displayOrder()) formulas += params.definition(index)->hasFormula() ? 1 : 0;

    DiaryRecord current = demoCurrent();
    const DiaryRecord previous = demoPrevious();
    // Any window line added during the timed loop means the demo day produced a message, and the
    // run is then flagged as an error.
    const auto linesBefore = log.windowLines().size();
    for (auto _ : state) {
        EvaluateFormulasInDisplayOrder(ctx, params, current, previous);
        benchmark::DoNotOptimize(current);
    }
    if (log.windowLines().size() != linesBefore) state.SkipWithError("the demo day logged something");
    state.SetItemsProcessed(state.iterations() * formulas);
    state.counters["values"] = static_cast<double>(params.displayOrder().size());
    state.counters["formulas"] = formulas;
    // kIsRate divides the iteration count by the elapsed time, which gives full days evaluated per
    // second.
    state.counters["days/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TypicalDay);

}  // namespace
}  // namespace karstell
