// karstell-data demo: a plausible history for the demo installation, so that a first look
// at the server shows a living plant. Fills the diaries of a data directory no server runs
// on (it holds the single-instance lock while it works): the treatment plant of the
// templates and a pumping station, from a start date to today. Raw values come from a
// small seasonal model (inflow with rain days, temperatures, laboratory values on working
// days within the plant's limits, a few days without entries); the formula values are
// then computed by the server's own recalculation, and a past year-end period is locked.
// The same seed gives the same diaries.
#include "data_commands.h"

#include "base/clock.h"
#include "base/file_util.h"
#include "base/operator_ui.h"
#include "base/server_config.h"
#include "base/server_context.h"
#include "base/server_ini.h"
#include "base/server_log.h"
#include "base/tdatetime.h"
#include "diary/data32_format.h"
#include "diary/diary_record.h"
#include "diary/parameter_table.h"
#include "formula/recalculation.h"
#include "plants/limits_ini.h"
#include "plants/plant_admin.h"
#include "plants/plant_directory.h"
#include "plants/plant_table.h"
#include "users/user_tables.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

namespace karstell::tools {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Random numbers that do not depend on the standard library's distributions.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : engine_(seed) {}
    double uniform() { return static_cast<double>(engine_()) / 4294967296.0; }
    double between(double low, double high) { return low + (high - low) * uniform(); }
    bool chance(double p) { return uniform() < p; }
    double normal(double mean, double deviation) {
        const double u1 = std::max(uniform(), 1e-12);
        const double u2 = uniform();
        return mean + deviation * std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
    }

private:
    std::mt19937 engine_;
};

double round1(double v) { return std::round(v * 10.0) / 10.0; }
double round2(double v) { return std::round(v * 100.0) / 100.0; }

// 1 in midsummer, -1 in midwinter.
double season(TDateTime day) {
    int y = 0, m = 0, d = 0;
    decodeDate(day, y, m, d);
    TDateTime newYear = 0;
    tryEncodeDate(y, 1, 1, newYear);
    return std::sin(2.0 * kPi * (day - newYear - 110.0) / 365.0);
}

bool workingDay(TDateTime day) {
    const int weekday = dayOfWeek(day);  // 1 = Sunday
    return weekday >= 2 && weekday <= 6;
}

// The raw values of the treatment plant: what the bridge and the staff enter.
struct TreatmentPlantModel {
    double inflowCounter = 1250000.0;
    double powerCounter = 845000.0;
    double lastRain = 0.0;

    void day(Dice& dice, TDateTime date, DiaryRecord& r, bool missing) {
        const double s = season(date);
        const bool rain = dice.chance(0.32);
        const double rainMm = rain ? round1(std::min(45.0, -std::log(std::max(dice.uniform(), 1e-9)) * 6.0)) : 0.0;
        double inflow = 2300.0 * (1.0 - 0.06 * s) + dice.normal(0.0, 90.0) + 140.0 * rainMm + 60.0 * lastRain;
        inflow = std::clamp(inflow, 1400.0, 7600.0);
        lastRain = rainMm;
        inflowCounter += std::round(inflow);
        powerCounter += std::round(2050.0 - 250.0 * s + dice.normal(0.0, 80.0) + 0.05 * (inflow - 2300.0));
        if (missing) return;  // a day nobody entered anything; the counters run on

        r[1] = rain ? (s < -0.6 && dice.chance(0.3) ? 4 : 3) : (dice.chance(0.5) ? 1 : 2);
        r[2] = rainMm;
        r[3] = round1(9.5 + 10.5 * s + dice.normal(0.0, 2.5));
        r[4] = inflowCounter;
        r[7] = round1(12.5 + 6.5 * s + dice.normal(0.0, 0.6) - 0.05 * rainMm);
        r[12] = dice.chance(0.1) ? std::round(dice.between(5.0, 30.0)) : 0.0;
        r[14] = round2(std::clamp(dice.normal(2.0, 0.25), 0.8, 3.5));
        r[25] = powerCounter;
        r[28] = std::round(dice.between(70.0, 110.0));
        if (!workingDay(date)) return;
        // Laboratory: diluted on rain days, nitrification weaker in the cold.
        const double dilution = 2300.0 / inflow;
        r[8] = std::round(std::clamp(dice.normal(620.0, 60.0) * dilution, 150.0, 900.0));
        r[9] = round1(std::clamp(dice.normal(44.0, 4.0) * dilution, 10.0, 70.0));
        r[10] = round1(std::clamp(dice.normal(8.5, 0.8) * dilution, 2.0, 14.0));
        r[15] = round2(std::clamp(dice.normal(3.4, 0.2), 2.6, 4.2));
        r[16] = std::round(std::clamp(dice.normal(320.0, 35.0), 180.0, 480.0));
        r[18] = std::round(std::clamp(dice.normal(34.0, 5.0), 18.0, 70.0));
        r[19] = round2(std::clamp(0.6 + 1.6 * std::max(0.0, -s) + std::abs(dice.normal(0.0, 0.5)), 0.1, 9.0));
        r[20] = round2(std::clamp(dice.normal(0.75, 0.15), 0.2, 1.8));
        r[30] = round2(std::clamp(dice.normal(7.5, 0.15), 6.8, 8.2));
        r[31] = std::round(std::clamp(dice.normal(290.0, 30.0) * dilution, 80.0, 450.0));
        r[32] = round1(std::clamp(dice.normal(56.0, 5.0) * dilution, 15.0, 85.0));
        r[33] = round2(std::clamp(dice.normal(7.2, 0.1), 6.8, 7.8));
        r[34] = round1(std::clamp(dice.normal(5.5, 1.5), 2.0, 14.0));
        r[35] = round1(std::clamp(dice.normal(9.5, 1.8) + 2.0 * std::max(0.0, -s), 4.0, 17.0));
    }
};

// The raw values of the pumping station: run-hour and energy counters, pumped volume.
struct PumpingStationModel {
    double hours1 = 18250.0, hours2 = 17410.0, power = 96500.0;

    void day(Dice& dice, TDateTime date, DiaryRecord& r, bool missing) {
        const double s = season(date);
        const bool rain = dice.chance(0.3);
        const double volume = std::round(std::clamp(
            1750.0 - 80.0 * s + dice.normal(0.0, 120.0) + (rain ? dice.between(300.0, 1800.0) : 0.0), 900.0, 4200.0));
        hours1 += round1(volume / 2 / 180.0 + dice.normal(0.0, 0.3));
        hours2 += round1(volume / 2 / 175.0 + dice.normal(0.0, 0.3));
        power += std::round(volume * 0.085 + dice.normal(0.0, 6.0));
        if (missing) return;
        r[1] = hours1;
        r[3] = hours2;
        r[6] = volume;
        r[8] = power;
        r[11] = dice.chance(0.04) ? std::round(dice.between(1.0, 3.0)) : 0.0;
    }
};

struct DemoOptions {
    QString dir;
    TDateTime from = 0;
    std::uint32_t seed = 1;
};

int usageError(const char* text) {
    std::fprintf(stderr, "karstell-data demo: %s\nUsage: karstell-data demo DIR [--from DD.MM.YYYY] [--seed N]\n",
                 text);
    return 2;
}

std::nullopt_t usageFailed(const char* text) {
    usageError(text);
    return std::nullopt;
}

// Writes the plant's diary from `from` to `today` with the model's raw values.
template <typename Model>
bool writeRawDiary(const QString& path, TDateTime from, TDateTime today, Dice& dice, Model& model) {
    QByteArray content;
    for (TDateTime day = from; day <= today; day += 1) {
        int y = 0, m = 0, d = 0;
        decodeDate(day, y, m, d);
        DiaryRecord r;
        r.setDate(d, m, y);
        model.day(dice, day, r, dice.chance(0.015));
        QByteArray bytes(static_cast<qsizetype>(data32::kRecordSize), '\0');
        r.toBytes(reinterpret_cast<unsigned char*>(bytes.data()));
        content += bytes;
    }
    QString error;
    if (writeFileAtomic(path, content, &error)) return true;
    std::fprintf(stderr, "karstell-data demo: %s: %s\n", qPrintable(path), qPrintable(error));
    return false;
}

// The formula values of the whole period, as the server computes them.
bool computeFormulas(ServerContext& ctx, ParameterTable& params, int plant, TDateTime from, TDateTime today) {
    ScriptedUi ui;
    ui.yesNoAnswers = std::deque<bool>(8, true);
    RecalculationRequest request;
    request.plantDirName = ServerConfig::plantDirName(plant);
    request.start = from;
    request.end = today;
    request.options.allFormulas = true;
    request.options.writeProtocol = false;
    const RecalculationResult result = runRecalculation(ctx, params, request, ui);
    if (result.completed()) return true;
    std::fprintf(stderr, "karstell-data demo: formulas of plant %d not computed: %s\n", plant,
                 qPrintable(result.messages.join(QStringLiteral(" / "))));
    return false;
}

// Marks the days of the period as locked (999999 in value 250).
bool lockPeriod(const QString& path, TDateTime from, TDateTime first, TDateTime last) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    QByteArray all = file.readAll();
    const auto size = static_cast<qint64>(data32::kRecordSize);
    for (TDateTime day = std::max(first, from); day <= last; day += 1) {
        const qint64 at = static_cast<qint64>(day - from) * size;
        if (at + size > all.size()) break;
        auto* bytes = reinterpret_cast<unsigned char*>(all.data() + at);
        DiaryRecord r = DiaryRecord::fromBytes(bytes);
        r[data32::kLockIndex] = data32::kLockValue;
        r.toBytes(bytes);
    }
    file.close();
    return writeFileAtomic(path, all);
}

}  // namespace

// The command line of "demo"; nullopt after the usage error was shown.
std::optional<DemoOptions> parseDemoArguments(int argc, char** argv) {
    DemoOptions options;
    int y = 0, m = 0, d = 0;
    decodeDate(dateOnly(systemNow()), y, m, d);
    tryEncodeDate(y - 1, 1, 1, options.from);
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--from") == 0 && i + 1 < argc) {
            if (!tryParseDate(QString::fromLocal8Bit(argv[++i]), options.from)) return usageFailed("invalid date");
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            bool ok = false;
            options.seed = QString::fromLatin1(argv[++i]).toUInt(&ok);
            if (!ok) return usageFailed("invalid seed");
        } else if (argv[i][0] == '-' || !options.dir.isEmpty()) {
            return usageFailed("unknown argument");
        } else {
            options.dir = QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
        }
    }
    if (options.dir.isEmpty()) return usageFailed("no data directory given");
    return options;
}

// The base plant and the pumping station, as the server would make them (or as they are).
bool ensureDemoPlants(ServerContext& ctx, PlantTable& plants, ParameterTable& params) {
    const ServerConfig& config = ctx.config;
    if (!CreatePlantDirectory(ctx, ServerConfig::plantDirName(1), PlantKind::TreatmentPlant)) return false;
    {
        ServerIni ini(config);
        const QString name = LimitsIni::ofPlant(ctx, 1).read(limits::kPartName);
        if (ini.read(serverini::kPlantName, 1).isEmpty()) {
            ini.write(serverini::kPlantName, 1, name.isEmpty() ? QStringLiteral("Basisanlage") : name);
        }
        if (ini.read(serverini::kBaseDirectory).isEmpty()) ini.write(serverini::kBaseDirectory, config.startDir);
        if (!ini.flush()) return false;
    }
    ReloadPlantNames(ctx, plants);
    if (plants.count < 2) {
        if (CreatePlant(ctx, plants, params, QStringLiteral("Pumpwerk Mühlbach"), PlantKind::PumpingStation) !=
            CreatePlantResult::Created) {
            return false;
        }
    } else if (!QFileInfo(config.plantDir(2)).isDir()) {
        // Listed, but its directory is gone: made again as the pumping station.
        if (!CreatePlantDirectory(ctx, ServerConfig::plantDirName(2), PlantKind::PumpingStation)) return false;
        LimitsIni limits = LimitsIni::ofPlant(ctx, 2);
        limits.write(limits::kPartName, plants.names.value(1));
        limits.writeBool(limits::kPumpStation, true);
        if (!limits.flush()) return false;
    }
    if (!LimitsIni::ofPlant(ctx, 2).readBool(limits::kPumpStation)) {
        std::fprintf(stderr, "karstell-data demo: plant 2 of %s is no pumping station; its diary is left alone\n",
                     qPrintable(config.startDir));
        return false;
    }

    return true;
}

// A visitor for a first look (the browser view, a workstation) when the installation has no
// user at all; an installation with users keeps them as they are.
inline constexpr char kDemoUser[] = "Besucher";
inline constexpr char kDemoPassword[] = "DEMO";

bool ensureDemoUser(ServerContext& ctx, bool* made) {
    UserStore store;
    store.load(ctx);
    *made = false;
    if (store.userCount() > 0) return true;
    const auto scrambled = ScramblePassword(QByteArray(kDemoPassword));
    if (!scrambled) return false;
    store.users[0] = UserEntry{QByteArray(kDemoUser), *scrambled, 4};
    *made = true;
    return store.saveUsers(ctx);
}

int runDemo(int argc, char** argv) {
    const auto parsed = parseDemoArguments(argc, argv);
    if (!parsed) return 2;
    const DemoOptions& options = *parsed;
    int y = 0, m = 0, d = 0;
    decodeDate(dateOnly(systemNow()), y, m, d);
    const TDateTime today = dateOnly(systemNow());
    if (options.from > today) return usageError("the start date lies after today");
    if (!QFileInfo(options.dir).isDir()) {
        std::fprintf(stderr, "karstell-data demo: %s is no directory\n", qPrintable(options.dir));
        return 1;
    }

    // No server may work on the directory meanwhile; none can start while the lock is held.
    QLockFile lock(joinPath(options.dir, QString::fromLatin1(kInstanceLockFileName)));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        std::fprintf(stderr, "karstell-data demo: a server is running on %s\n", qPrintable(options.dir));
        return 1;
    }

    ServerConfig config;
    config.startDir = options.dir.endsWith('/') ? options.dir : options.dir + '/';
    config.configPath = config.startDir + QStringLiteral("karstellserver.ini");
    SystemClock clock;
    ServerLog log(clock);
    HeadlessUi ui([](const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); });
    ServerContext ctx(config, log, clock, ui);
    ctx.run.serverDate = today;
    ctx.run.onlineAcquisition = false;
    PlantTable plants;
    ParameterTable params;

    if (!ensureDemoPlants(ctx, plants, params)) return 1;
    bool userMade = false;
    if (!ensureDemoUser(ctx, &userMade)) return 1;

    Dice dice(options.seed);
    TreatmentPlantModel treatment;
    PumpingStationModel pumping;
    const QString diary1 = config.plantDir(1) + QStringLiteral("/DATA32.TGB");
    const QString diary2 = config.plantDir(2) + QStringLiteral("/DATA32.TGB");
    if (!writeRawDiary(diary1, options.from, today, dice, treatment) ||
        !writeRawDiary(diary2, options.from, today, dice, pumping)) {
        return 1;
    }
    if (!computeFormulas(ctx, params, 1, options.from, today) ||
        !computeFormulas(ctx, params, 2, options.from, today)) {
        return 1;
    }
    // The last fortnight of the year before: closed by the operator, locked.
    TDateTime lockFrom = 0, lockTo = 0;
    tryEncodeDate(y - 1, 12, 18, lockFrom);
    tryEncodeDate(y - 1, 12, 31, lockTo);
    if (lockTo >= options.from && !lockPeriod(diary1, options.from, lockFrom, lockTo)) return 1;

    std::printf("Demo-Daten von %s bis %s in %s (Anlage 1: %s, Anlage 2: %s)\n", qPrintable(formatDate(options.from)),
                qPrintable(formatDate(today)), qPrintable(config.startDir), qPrintable(plants.names.value(0)),
                qPrintable(plants.names.value(1)));
    if (userMade) std::printf("Demo-Benutzer: %s, Kennwort %s (Besucher)\n", kDemoUser, kDemoPassword);
    return 0;
}

}  // namespace karstell::tools
