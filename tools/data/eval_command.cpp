// karstell-data eval: evaluates one formula against values given on the command line, for
// operators checking a formula and for scripted checks.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/german_format.h"
#include "base/server_context.h"
#include "base/tdatetime.h"
#include "data_commands.h"
#include "diary/parameter_table.h"
#include "formula/evaluate_formula.h"

namespace karstell::tools {
namespace {

// The formula is defined at this index unless --index names another.
constexpr int kDefaultIndex = 249;

int usageError(const char* message) {
    if (message) std::fprintf(stderr, "karstell-data eval: %s\n", message);
    std::fputs(
        "Usage: karstell-data eval [--keep] [--index N] [--date DD.MM.YYYY] EXPRESSION [I=V ...] "
        "[prev:I=V ...]\n",
        stderr);
    return 2;
}

// "I=V" with I 1..250 and V a number ("," or "." as decimal mark) or "-" for no value.
bool parseAssignment(QString text, DiaryRecord& current, DiaryRecord& previous) {
    DiaryRecord* target = &current;
    if (text.startsWith(QLatin1String("prev:"))) {
        target = &previous;
        text.remove(0, 5);
    }
    const qsizetype eq = text.indexOf('=');
    // A position of 0 or below rejects both a missing '=' and an empty index such as "=5".
    if (eq <= 0) return false;
    int index = 0;
    // Indices may reach kLockIndex, so unlike --index an assignment can also set the lock value.
    if (!tryParseInt(text.left(eq), index) || index < 1 || index > data32::kLockIndex) return false;
    QString valueText = text.mid(eq + 1).trimmed();
    double value = data32::kNoValue;
    if (valueText != QLatin1String("-")) {
        // A value with both marks, such as "1.000,5", is refused. Otherwise points become commas
        // for the German parser, so "3.5" and "3,5" both give 3.5.
        if (valueText.contains(',') && valueText.contains('.')) return false;
        valueText.replace('.', ',');
        if (!tryParseGermanDouble(valueText, value)) return false;
    }
    (*target)[index] = value;
    return true;
}

void setDate(DiaryRecord& record, TDateTime date) {
    int y = 0, m = 0, d = 0;
    decodeDate(date, y, m, d);
    record.setDate(d, m, y);
}

}  // namespace

int runEval(int argc, char** argv) {
    bool keep = false;
    int index = kDefaultIndex;
    TDateTime date = 0;
    // Without --date a fixed day is used, so the result does not depend on when the command runs.
    tryEncodeDate(2024, 3, 15, date);
    int i = 0;
    // Options end at the first unknown argument or after "--", so an expression that starts with
    // '-' must follow "--".
    for (; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--keep") == 0) {
            keep = true;
        } else if (std::strcmp(a, "--index") == 0) {
            if (i + 1 >= argc || !tryParseInt(QString::fromLocal8Bit(argv[i + 1]), index) || index < 1 ||
                index > data32::kParameterCount) {
                return usageError("--index needs a value index 1..249");
            }
            ++i;
        } else if (std::strcmp(a, "--date") == 0) {
            if (i + 1 >= argc || !tryParseDate(QString::fromLocal8Bit(argv[i + 1]), date)) {
                return usageError("--date needs a day as DD.MM.YYYY");
            }
            ++i;
        } else if (std::strcmp(a, "--") == 0) {
            ++i;
            break;
        } else {
            break;
        }
    }
    if (i >= argc) return usageError("missing EXPRESSION");
    const QString expression = QString::fromLocal8Bit(argv[i++]);

    DiaryRecord current;
    DiaryRecord previous;
    setDate(current, date);
    // The previous record holds the day before, which prev: assignments fill.
    setDate(previous, date - 1);
    for (; i < argc; ++i) {
        if (!parseAssignment(QString::fromLocal8Bit(argv[i]), current, previous)) {
            std::fprintf(stderr, "karstell-data eval: bad value '%s'\n", argv[i]);
            return usageError(nullptr);
        }
    }

    ServerConfig config;
    // The clock stands at noon of the evaluation day, half a day after its start.
    ManualClock clock(date + 0.5);
    HeadlessUi ui([](const QString&) {});
    ServerLog log(clock);
    // The history is kept so that the formula's log messages can be printed after evaluation.
    log.keepHistory(true);
    ServerContext ctx(config, log, clock, ui);
    ParameterTable table;
    table.resetForPlant(0, QString());
    ParameterDefinition def;
    def.index = index;
    def.group = 1;
    def.keepOnMissing = keep;
    // The expression is wrapped as "$F…$" before it becomes the definition's formula.
    def.setFormula(QStringLiteral("$F") + expression + '$');
    table.define(def);

    // The result is written into current at the formula's index, which is printed next.
    EvaluateFormula(ctx, table, index, current, previous);

    char buf[64];
    // Fixed notation with ten decimals, so 3.5 prints as "3.5000000000". If the conversion fails,
    // an empty line is printed.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, current[index], std::chars_format::fixed, 10);
    std::printf("%.*s\n", ec == std::errc() ? static_cast<int>(end - buf) : 0, buf);
    for (const QString& line : log.history()) {
        // Drop the time stamp; the text is what a check compares.
        const qsizetype mark = line.indexOf(QLatin1String(" > "));
        const QString text = mark >= 0 ? line.mid(mark + 3) : line;
        std::printf("log: %s\n", text.toUtf8().constData());
    }
    return 0;
}

}  // namespace karstell::tools
