/*
 * Loads a plant's parameter definitions from XNAM32.TGB into a ParameterTable, completing them
 * with settings from the plant's LIMITS.INI and its Alias_<n>.TGB files. Init_Names reads the
 * whole definition file once, resets the table for the plant and decodes one entry after another.
 * loadEntry filters each entry through passOver, defines it and adds it to the plant's online and
 * import lists. One PlantDirectory listing serves every file lookup, and LoadCounts collects the
 * tallies that logSummary checks against the table at the end. An entry that makes the file
 * unusable stops the load with false; a full list only ends it early.
 */
#include "diary/init_names.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <algorithm>

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/german_format.h"
#include "base/ini_file.h"
#include "base/server_context.h"
#include "diary/parameter_entry.h"
#include "diary/parameter_table.h"

namespace karstell {
namespace {

const QString kDifferenceSection = QStringLiteral("Differenzberechnung");
const QString kSumSection = QStringLiteral("Summenberechnung");
const QString kComparisonSection = QStringLiteral("Vergleichsberechnung");
const QString kComparisonDefault = QStringLiteral("-999,0|270,0:3,0/1,0");

// The plant directory listed once: alias files are looked up for every position, and a
// directory scan per lookup would make each load cost hundreds of scans.
class PlantDirectory {
public:
    // Only files, including hidden and system ones, are listed. When two names differ only in
    // case, the upper-case map keeps the one listed last.
    explicit PlantDirectory(const QString& path) : path_(path) {
        const QStringList entries = QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& e : entries) {
            exact_.insert(e);
            upper_.insert(e.toUpper(), e);
        }
    }
    // The existing entry matching `name` (exact case first), or the plain join.
    QString path(const QString& name) const {
        // With no match at all the name is joined as given, so the caller gets a path to a file
        // that does not exist and its open fails.
        if (exact_.contains(name)) return joinPath(path_, name);
        const auto it = upper_.constFind(name.toUpper());
        return joinPath(path_, it != upper_.constEnd() ? *it : name);
    }
    bool contains(const QString& name) const { return exact_.contains(name) || upper_.contains(name.toUpper()); }

private:
    QString path_;
    QSet<QString> exact_;
    QHash<QString, QString> upper_;
};

// Formulas are upper-cased for the engine; only ASCII letters change, like the parameter
// program does it.
QString asciiUpper(QString s) {
    // Letters outside a..z, umlauts included, stay as they are: "dä" becomes "Dä".
    for (QChar& c : s) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    }
    return s;
}

void loadAliases(ServerContext& ctx, const PlantDirectory& plant, const QString& dirName, int index, IniFile& limits) {
    const QString name = QStringLiteral("Alias_%1.TGB").arg(index);
    if (!plant.contains(name)) return;
    QFile file(plant.path(name));
    if (!file.open(QIODevice::ReadOnly)) {
        ctx.log.LogLine(QStringLiteral("*******  Fehler beim Setzen der Aliase : ") + dirName + '\\' + name);
        return;
    }
    // Empty lines become "undef." so that each keeps its place in the |-joined value: the lines
    // "Pumpe", "" and "Becken" give "Pumpe|undef.|Becken".
    QStringList lines = splitTextLines(file.readAll());
    for (QString& line : lines) {
        if (line.isEmpty()) line = QStringLiteral("undef.");
    }
    const QString joined = lines.join('|');
    // Nothing is written when the joined text is empty, so an existing Alias_<n> key stays as it
    // is.
    if (!joined.isEmpty())
        limits.writeString(QStringLiteral("Textausgabe"), QStringLiteral("Alias_%1").arg(index), joined);
}

// Reads the formula parameter of a D, S or V formula (writing it back so that the key shows
// in the file) and appends it unless it is "0".
QString completeFormula(const QString& upper, int index, IniFile& limits) {
    QString section;
    QString fallback = QStringLiteral("0");
    // upper must not be empty, and the only caller passes formulas of two or more characters. Any
    // other first letter returns the formula unchanged without touching LIMITS.INI.
    switch (upper.at(0).unicode()) {
        case 'D':
            section = kDifferenceSection;
            break;
        case 'S':
            section = kSumSection;
            break;
        case 'V':
            section = kComparisonSection;
            fallback = kComparisonDefault;
            break;
        default:
            return upper;
    }
    const QString key = QStringLiteral("Par_%1").arg(index);
    const QString parameter = limits.readString(section, key, fallback);
    limits.writeString(section, key, parameter);
    if (parameter == QLatin1String("0")) return upper;
    // The result is cut to the formula capacity: for index 7 with Par_7 = "2,5", the formula "D12"
    // becomes "D12*2,5".
    return (upper + '*' + parameter).left(static_cast<qsizetype>(xnam32::kFormulaCapacity));
}

// The entries of XNAM32.TGB (at most the first kMaxEntriesRead), or nullopt with its log line.
std::optional<QByteArray> readDefinitionFile(ServerLog& log, const PlantDirectory& plantDir, qint64& count) {
    QFile file(plantDir.path(QStringLiteral("XNAM32.TGB")));
    if (!file.open(QIODevice::ReadOnly)) {
        log.LogLine(QStringLiteral("Online : Kann die Datei XNAM32.TGB  nicht finden !"));
        return std::nullopt;
    }
    const qint64 entrySize = static_cast<qint64>(xnam32::kEntrySize);
    // A size that is not a multiple of the entry size is rejected before anything is read.
    if (file.size() % entrySize != 0) {
        log.LogLine(QStringLiteral("Online : Veraltetes Format von  XNAM32.TGB  !"));
        return std::nullopt;
    }
    // Entries beyond kMaxEntriesRead are ignored, not rejected.
    count = std::min<qint64>(file.size() / entrySize, xnam32::kMaxEntriesRead);
    QByteArray bytes = file.read(count * entrySize);
    if (bytes.size() != count * entrySize) {
        log.LogLine(QStringLiteral("Fehler beim Öffnen von XNAM32.TGB"));
        return std::nullopt;
    }
    return bytes;
}

struct LoadCounts {
    int entriesRead = 0, groupZero = 0, indexZero = 0, annual = 0, skipped = 0;
};

// What one entry does to the loading: taken (or passed over), the lists are full, or the
// file is unusable from here on.
enum class EntryResult { Next, ListsFull, Abort };

// Entries that are counted but not defined: index 0, the annual parameters, groups out of
// range or full. Returns true when the entry is passed over.
bool passOver(ServerLog& log, const ParameterTable& table, const ParameterEntry& e, LoadCounts& counts) {
    // The checks run in this order, so each passed-over entry lands in exactly one counter.
    if (e.index == 0) {
        ++counts.indexZero;
        return true;
    }
    if (e.index >= xnam32::kAnnualFirst && e.index <= xnam32::kAnnualLast) {
        ++counts.annual;
        return true;
    }
    // The group table has room for groups 0..50 with 50 members each.
    if (!ParameterTable::validGroup(e.group)) {
        log.LogLine(QStringLiteral("Fehlerhafte Gruppe %1 bei Index %2 in XNAM32.TGB (max. 50) "
                                   "! Parameter wird übersprungen.")
                        .arg(e.group)
                        .arg(e.index));
        ++counts.skipped;
        return true;
    }
    if (!table.groupHasRoom(e.group)) {
        log.LogLine(QStringLiteral("Gruppe %1 enthält mehr als 50 Parameter ! Index %2 wird übersprungen.")
                        .arg(e.group)
                        .arg(e.index));
        ++counts.skipped;
        return true;
    }
    return false;
}

EntryResult loadEntry(ServerContext& ctx, ParameterTable& table, const PlantDirectory& plantDir, const QString& dirName,
                      int plant, IniFile& limits, const ParameterEntry& e, LoadCounts& counts) {
    ServerLog& log = ctx.log;
    // Every entry counts as read, including those passed over, so logSummary can subtract the
    // passed-over counters from this total.
    ++counts.entriesRead;
    // An index above the maximum ends the whole load, not just this entry.
    if (e.index > xnam32::kMaxParameterIndex) {
        log.LogLine(
            QStringLiteral("Anlage enthält Parameter-Indizes > 249 !\n\r"
                           "Sie müssen mindestens KARSTELLSERVER Version 4 benutzen."));
        return EntryResult::Abort;
    }
    if (passOver(log, table, e, counts)) return EntryResult::Next;

    const QString idx = QString::number(e.index);
    // The auto-value flag and the aliases are applied before the formula and duplicate checks. An
    // entry that aborts below has therefore already written its aliases into LIMITS.INI.
    table.setAutoValue(e.index, limits.readBool(QStringLiteral("AutoWerte"), QStringLiteral("AutoWert_") + idx, false));
    loadAliases(ctx, plantDir, dirName, e.index, limits);

    ParameterDefinition def;
    def.index = e.index;
    def.group = e.group;
    // A formula of fewer than two characters is treated as no formula; any other is wrapped as
    // "$F...$" for the engine.
    if (e.formula.size() >= 2) {
        QString formula = asciiUpper(e.formula);
        if (formula.contains('#')) {
            log.LogLine(QStringLiteral("Veraltetes Formelformat in XNAM32.TGB"));
            return EntryResult::Abort;
        }
        formula = completeFormula(formula, e.index, limits);
        def.setFormula(QStringLiteral("$F") + formula + '$');
        if (ctx.config.debugLevel > 0) log.LogLine(QStringLiteral("Index ") + idx + QStringLiteral(" : ") + formula);
    }
    // A nonzero position means an earlier entry has already bound this index.
    if (table.IndexToPosition(e.index) != 0) {
        log.LogLine(QStringLiteral("Fehlerhafte Daten in XNAM32.TGB"));
        log.LogLine(QStringLiteral("Index ist doppelt vorhanden."));
        return EntryResult::Abort;
    }
    def.name = e.name;
    def.unit = e.unit;
    def.keepOnMissing = e.keepOnMissing();
    def.origin = e.origin;
    // addPosition stores the definition and bindIndex maps the index to it; the duplicate check
    // above depends on this binding.
    table.bindIndex(e.index, table.addPosition(def));
    if (e.group == 0) ++counts.groupZero;

    // A full list ends the loading here; the entry itself stays defined.
    const bool listed = plant >= 1 && plant <= ParameterTable::kListPlants;
    // Only plants 1..kListPlants have lists, and online values are listed only while online
    // acquisition runs.
    if (ctx.run.onlineAcquisition && e.isOnline() && listed && !table.appendOnline(plant, e.index)) {
        return EntryResult::ListsFull;
    }
    if (e.isImport() && listed && !table.appendImport(plant, e.index)) return EntryResult::ListsFull;
    return EntryResult::Next;
}

void logSummary(ServerLog& log, ParameterTable& table, int plant, PlantKind kind, NamesReport report,
                const LoadCounts& counts) {
    const auto onlineCount = table.onlineList(plant).size();
    const auto importCount = table.importList(plant).size();
    const bool summary = report == NamesReport::Summary;
    if (summary) {
        log.LogLine(
            QStringLiteral("Anlage %1 wieder initialisiert. %2 Onlinewerte gefunden.").arg(plant).arg(onlineCount));
        log.LogLine(QStringLiteral("%1 Importwerte gefunden.").arg(importCount));
    }
    // The annual-report shortfall is logged only in Summary mode and never for pumping stations.
    if (summary && kind != PlantKind::PumpingStation && counts.annual < xnam32::kAnnualCount) {
        log.LogLine(QStringLiteral("Gruppe JAHRESBERICHT besteht aus %1 von %2 (max.) Parametern !")
                        .arg(counts.annual)
                        .arg(xnam32::kAnnualCount));
    }
    // For example, 120 entries read, 2 skipped, 5 in group 0, 1 with index 0 and 12 annual give
    // 100 values, and the table should then hold 105 positions.
    const int valueCount = counts.entriesRead - counts.skipped - counts.groupZero - counts.indexZero - counts.annual;
    table.setValueCount(valueCount);
    if (valueCount + counts.groupZero != table.positionCount()) {
        log.LogLine(QStringLiteral("Anzahl der Werte inkonsistent !\r\nBenachrichtigen Sie Vandrell Systems."));
    }
}

}  // namespace

bool Init_Names(ServerContext& ctx, ParameterTable& params, const QString& dirName, PlantKind kind,
                NamesReport report) {
    ServerLog& log = ctx.log;
    // The plant number is the text after the first five characters of the directory name, so
    // "@_ANL3" gives 3; anything that is not a number gives 1.
    const int plant = toIntDef(dirName.mid(5), 1);
    if (ctx.config.debugLevel == 1 || ctx.config.debugLevel == 10)
        log.LogLine(QStringLiteral("Routine Init_Names : ") + dirName);
    // A name that is not a plain file name is refused before it is joined to the start directory.
    if (!isPlainFileName(dirName)) {
        log.LogLine(QStringLiteral("Init_Names : Ungültiges Anlagenverzeichnis >") + dirName + QStringLiteral("< !"));
        return false;
    }
    const PlantDirectory plantDir(resolveCaseInsensitive(ctx.config.startDir, dirName));
    qint64 count = 0;
    const std::optional<QByteArray> bytes = readDefinitionFile(log, plantDir, count);
    if (!bytes) return false;

    // The table is reset only after the definition file has been read, so a missing or malformed
    // file leaves the previous definitions in place.
    params.resetForPlant(plant, dirName);
    IniFile limits(plantDir.path(QStringLiteral("LIMITS.INI")));
    LoadCounts counts;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes->constData());
    for (qint64 k = 0; k < count; ++k) {
        const ParameterEntry e = decodeParameterEntry(data + k * static_cast<qint64>(xnam32::kEntrySize));
        const EntryResult result = loadEntry(ctx, params, plantDir, dirName, plant, limits, e, counts);
        // An abort returns at once, without the summary and display order, and leaves whatever was
        // loaded so far in the table. A full list breaks out of the loop and still finishes both.
        if (result == EntryResult::Abort) return false;
        if (result == EntryResult::ListsFull) break;
    }
    logSummary(log, params, plant, kind, report, counts);
    params.buildDisplayOrder();
    return true;
}

}  // namespace karstell
