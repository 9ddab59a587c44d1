// The plant operations of the plants dialog, without widgets: the plant list in
// karstellserver.ini [Multi] "Anlage<n>", creating and renaming plants, and the report and
// graphic group lists of a plant. Messages go through ctx.ui (message boxes in the GUI,
// log lines headless); the questions before an operation (the new name, "Pumpstation ?")
// are the caller's. The command-line administration calls the same functions.
#pragma once

#include "diary/plant_kind.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace karstell {

class ParameterTable;
class ServerContext;
struct PlantTable;

// Why a plant name cannot be stored, or nullopt when it can: an empty name, or one with a
// line break or another control character (it would break the INI files it is written to).
std::optional<QString> plantNameProblem(const QString& name);

// Rereads the names [Multi] "Anlage1".."Anlage99" up to the first empty one into
// plants.names and plants.count. An empty "Anlage1" shows "Fehler : Basisanlage ist nicht
// eingetragen !".
void ReloadPlantNames(ServerContext& ctx, PlantTable& plants);

enum class CreatePlantResult { Created, LimitReached, InvalidName, Failed };
// Creates plant count+1: directory from the templates (the pumping-station templates for
// a pumping station), "Teilanlage" (and "Pumpstation") in its LIMITS.INI, the name in
// [Multi], and the diary from 1 January up to today. The plant is served at once.
CreatePlantResult CreatePlant(ServerContext& ctx, PlantTable& plants, ParameterTable& params, const QString& name,
                              PlantKind kind);

// Renames plant n (1-based) in [Multi] and in its LIMITS.INI, then rereads the names.
bool RenamePlant(ServerContext& ctx, PlantTable& plants, int plant, const QString& name);

// Writes the listed names back to [Multi] as the plant list. Refuses (false, with its
// message) when a name is empty.
bool SavePlantNames(ServerContext& ctx, const PlantTable& plants);

// The report groups (*.CxP, list CxP.TXT) and graphic/export groups (*.CxG, list CxG.TXT)
// of a plant directory.
enum class GroupKind { Report, Graphic };
// The names in the plant's list file, or nullopt when there is no list.
std::optional<QStringList> ReadGroupList(const QString& plantDir, GroupKind kind);
// Removes `name` from the list (the list is rewritten even when the group file is gone)
// and deletes its group file; shows "Berichtsgruppe gelöscht." / "Grafikgruppe gelöscht."
// when a file was deleted. Returns whether a group file was deleted.
bool DeleteGroup(ServerContext& ctx, const QString& plantDir, GroupKind kind, const QString& name);

}  // namespace karstell
