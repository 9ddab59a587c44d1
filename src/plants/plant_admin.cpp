/*
 * Carries out the plant list and group list operations on the server INI and the plant
 * directories, reporting through ctx.ui and ctx.log. ReloadPlantNames and SavePlantNames move the
 * names between the [Multi] entries and plants.names/plants.count. CreatePlant and RenamePlant
 * validate the name, write the INI files and only then update the in-memory table. Group lists are
 * read as CP1252 text split at line breaks, and DeleteGroup rewrites them with CRLF endings.
 */
#include "plants/plant_admin.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/regular_file.h"
#include "base/server_context.h"
#include "base/server_ini.h"
#include "diary/parameter_table.h"
#include "plants/diary_lifecycle.h"
#include "plants/limits_ini.h"
#include "plants/plant_directory.h"
#include "plants/plant_table.h"

#include <QFile>
#include <QFileInfo>

namespace karstell {
namespace {

// Group lists are written by the workstations; a list is a few hundred names at most.
constexpr qint64 kMaxGroupListSize = 1024 * 1024;

// Any kind other than Report gets the graphic list name; the same split holds for extension()
// below.
QString listName(GroupKind kind) {
    return kind == GroupKind::Report ? QStringLiteral("CxP.TXT") : QStringLiteral("CxG.TXT");
}
// The leading dot lets the result be appended directly to a group name, as DeleteGroup does.
QString extension(GroupKind kind) {
    return kind == GroupKind::Report ? QStringLiteral(".CxP") : QStringLiteral(".CxG");
}

}  // namespace

std::optional<QString> plantNameProblem(const QString& name) {
    // A name of only blanks counts as empty; trimming is used only for this test, and callers
    // store the name untrimmed.
    if (name.trimmed().isEmpty()) return QStringLiteral("Fehler : Anlage hat keinen Namen !");
    for (const QChar c : name) {
        // Codes below 32 cover tab, CR and LF; 127 is DEL.
        if (c.unicode() < 32 || c.unicode() == 127) {
            return QStringLiteral("Der Anlagenname darf keine Zeilenumbrüche oder Steuerzeichen enthalten !");
        }
    }
    return std::nullopt;
}

void ReloadPlantNames(ServerContext& ctx, PlantTable& plants) {
    ServerIni ini(ctx.config);
    plants.names.clear();
    plants.count = 0;
    // Reading stops at the first empty name, so a gap hides every later plant: with Anlage1 and
    // Anlage3 set but Anlage2 empty, count ends at 1.
    for (int i = 1; i <= PlantTable::kMaxPlants; ++i) {
        const QString name = ini.read(serverini::kPlantName, i);
        if (name.isEmpty()) break;
        plants.names << name;
        plants.count = i;
    }
    if (plants.count == 0) ctx.ui.showMessage(QStringLiteral("Fehler : Basisanlage ist nicht eingetragen !"));
    plants.notifyNamesLoaded();
}

CreatePlantResult CreatePlant(ServerContext& ctx, PlantTable& plants, ParameterTable& params, const QString& name,
                              PlantKind kind) {
    // The limit is checked before the name, so a full table reports LimitReached even for an
    // invalid name.
    if (plants.count >= PlantTable::kMaxPlants) {
        ctx.ui.showMessage(
            QStringLiteral("Sie haben die maximale Anzahl von Anlagen überschritten !\r\n"
                           "Eine neue Anlage wird nicht angelegt."));
        return CreatePlantResult::LimitReached;
    }
    if (const auto problem = plantNameProblem(name)) {
        ctx.ui.showMessage(*problem);
        return CreatePlantResult::InvalidName;
    }
    // The new plant always takes the number after the current last plant; plant numbers are
    // 1-based.
    const int plant = plants.count + 1;
    const QString dirName = ServerConfig::plantDirName(plant);
    FlagGuard busy(ctx.flags.dataManagement);
    if (!CreatePlantDirectory(ctx, dirName, kind)) {
        ctx.ui.showMessage(QStringLiteral("Fehler beim Erzeugen der neuen Anlage !"));
        return CreatePlantResult::Failed;
    }
    {
        LimitsIni limits = LimitsIni::ofPlant(ctx, plant);
        limits.write(limits::kPartName, name);
        if (kind == PlantKind::PumpingStation) limits.writeBool(limits::kPumpStation, true);
        // A failed LIMITS.INI flush is only reported, and creation goes on with the [Multi] entry.
        if (!limits.flush()) {
            ctx.ui.showMessage(QStringLiteral("Achtung ! Das Verzeichnis für Anlage ") + QString::number(plant) +
                               QStringLiteral(" ist fehlerhaft. (2)"));
        }
    }
    {
        ServerIni ini(ctx.config);
        ini.write(serverini::kPlantName, plant, name);
        // If the server INI cannot be written, Failed is returned after the directory and its
        // LIMITS.INI already exist, with the in-memory table unchanged.
        if (!ini.flush(&ctx.log)) return CreatePlantResult::Failed;
    }
    plants.names << name;
    // entries is indexed by the 1-based plant number, and the stored name is cut to kNameLength
    // characters.
    plants.entries[static_cast<std::size_t>(plant)].name = name.left(PlantTable::kNameLength);
    // The diary is made before count is raised, so plants.count still names the previous last
    // plant while EnsureDiaryFile runs.
    EnsureDiaryFile(ctx, plants, params, plant, kind);
    plants.count = plant;
    plants.notifyNamesLoaded();
    // A default online directory configured for this plant number is made now.
    resolveNewPlantOnlineDirectory(ctx.config, plant);
    ctx.log.LogLine(QStringLiteral("Anlage") + QString::number(plant) + QStringLiteral(" : ") + name +
                    QStringLiteral(" wurde angelegt."));
    return CreatePlantResult::Created;
}

bool RenamePlant(ServerContext& ctx, PlantTable& plants, int plant, const QString& name) {
    // An empty name gets the same "no plant selected" message as an out-of-range number, before
    // plantNameProblem runs.
    if (plant < 1 || plant > plants.count || name.isEmpty()) {
        ctx.ui.showMessage(QStringLiteral("Sie haben keine Anlage ausgewählt !"));
        return false;
    }
    if (const auto problem = plantNameProblem(name)) {
        ctx.ui.showMessage(*problem);
        return false;
    }
    {
        ServerIni ini(ctx.config);
        ini.write(serverini::kPlantName, plant, name);
        if (!ini.flush(&ctx.log)) return false;
    }
    // currentDirName is left pointing at the renamed plant after the call.
    plants.currentDirName = ServerConfig::plantDirName(plant);
    const QString plantDir = resolveCaseInsensitive(ctx.config.startDir, plants.currentDirName);
    const QString broken = QStringLiteral("Achtung ! Das Verzeichnis für Anlage ") + QString::number(plant);
    // A missing directory is only reported; the [Multi] name is already written, and the function
    // still returns true.
    if (!QFileInfo(plantDir).isDir()) {
        ctx.ui.showMessage(broken + QStringLiteral(" ist fehlerhaft. (1)"));
    } else {
        LimitsIni limits(plantDir);
        limits.write(limits::kPartName, name);
        if (!limits.flush()) ctx.ui.showMessage(broken + QStringLiteral(" ist fehlerhaft. (2)"));
    }
    plants.entries[static_cast<std::size_t>(plant)].name = name.left(PlantTable::kNameLength);
    // The reload replaces plants.names and plants.count with the [Multi] names just written.
    ReloadPlantNames(ctx, plants);
    return true;
}

bool SavePlantNames(ServerContext& ctx, const PlantTable& plants) {
    for (int i = 1; i <= plants.count; ++i) {
        // Indices past the end of names fall back to "Name_?", so this check only catches names
        // that are empty in the list itself.
        const QString name = i <= plants.names.size() ? plants.names.at(i - 1) : QStringLiteral("Name_?");
        if (name.isEmpty()) {
            ctx.ui.showMessage(QStringLiteral("Fehler : Anlage hat keinen Namen !"));
            return false;
        }
    }
    // All names are checked before the INI is opened, so an empty name means nothing is written.
    ServerIni ini(ctx.config);
    for (int i = 1; i <= plants.count; ++i) {
        ini.write(serverini::kPlantName, i,
                  i <= plants.names.size() ? plants.names.at(i - 1) : QStringLiteral("Name_?"));
    }
    return ini.flush(&ctx.log);
}

std::optional<QStringList> ReadGroupList(const QString& plantDir, GroupKind kind) {
    const RegularFileRead read =
        readRegularFile(resolveCaseInsensitive(plantDir, listName(kind)), kMaxGroupListSize, LinkRule::WithinDirectory);
    // Any status other than FileStatus::Regular gives nullopt, which callers treat as "no list".
    if (read.status != FileStatus::Regular) return std::nullopt;
    // Splitting at '\n' and chopping a trailing '\r' accepts both CRLF and LF: "A\r\nB\r\n" splits
    // into "A\r", "B\r", "" and ends as "A", "B" after the last empty entry is dropped.
    QStringList names = fromCp1252(read.bytes).split(QLatin1Char('\n'));
    for (QString& n : names) {
        if (n.endsWith(QLatin1Char('\r'))) n.chop(1);
    }
    if (!names.isEmpty() && names.last().isEmpty()) names.removeLast();
    return names;
}

bool DeleteGroup(ServerContext& ctx, const QString& plantDir, GroupKind kind, const QString& name) {
    // A missing list counts as empty, so the list file is still written, possibly empty.
    QStringList names = ReadGroupList(plantDir, kind).value_or(QStringList{});
    // removeOne drops only the first match, so a duplicated name stays listed once more.
    names.removeOne(name);
    QByteArray content;
    for (const QString& n : names) content += toCp1252(n) + "\r\n";
    const QString listPath = resolveCaseInsensitive(plantDir, listName(kind));
    if (!writeFileAtomic(listPath, content)) {
        ctx.log.LogLine(QStringLiteral("Fehler beim Schreiben von ") + listPath);
    }
    // The names come from a list the workstations write: only a plain name inside the plant
    // directory is deleted, and a link only as a link.
    const QString fileName = name + extension(kind);
    // A name that fails isPlainFileName returns false after the list has already been rewritten.
    if (!isPlainFileName(fileName)) return false;
    const QString groupFile = resolveCaseInsensitive(plantDir, fileName);
    // Only a status of Regular under LinkRule::Refuse goes on to removal; a failed remove also
    // returns false, without a message.
    if (inspectFile(groupFile, LinkRule::Refuse) != FileStatus::Regular || !QFile::remove(groupFile)) return false;
    ctx.ui.showMessage(kind == GroupKind::Report ? QStringLiteral("Berichtsgruppe gelöscht.")
                                                 : QStringLiteral("Grafikgruppe gelöscht."));
    return true;
}

}  // namespace karstell
