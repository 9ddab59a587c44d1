// The life cycle of the plants' diaries: the plant list is loaded at start and at every
// day change; each listed plant gets a diary (created from 1 January when missing),
// completed with records up to today and copied into the rolling archives. On request
// every diary is checked record by record and wrong dates are repaired.
#pragma once

#include "diary/plant_kind.h"

#include <QString>

#include <functional>

namespace karstell {

class DiaryFile;
class ParameterTable;
class ServerContext;
struct PlantTable;

// Reads the plant list from the configuration and works through the plants from the
// highest to plant 1 (so plant 1 is the plant loaded last).
// `loaded` runs after each plant whose definitions loaded completely (the acquisition
// writes the plant's request lists there).
using DefinitionsLoaded = std::function<void(const QString& plantDirName)>;
void LoadPlantList(ServerContext& ctx, PlantTable& plants, ParameterTable& params,
                   const DefinitionsLoaded& loaded = {});

// Creates plant n's diary when it is missing (never over an existing file that cannot
// be opened; a missing plant directory is made from the templates of `kind`), then
// completes it. The days of a new diary carry 0.0 in value 1, whatever the kind.
void EnsureDiaryFile(ServerContext& ctx, PlantTable& plants, const ParameterTable& params, int plant,
                     PlantKind kind = PlantKind::TreatmentPlant);

// Appends records up to today (the plant's weather code in value 1, pumping stations
// included, the auto values of the last day when `params` holds this plant's definitions,
// no-value elsewhere) and refreshes the archives.
void CompleteDiaryFile(ServerContext& ctx, PlantTable& plants, const ParameterTable& params, int plant);

// Copies the last `days` + 1 records of the open diary into the archive directory:
// "DATA32_@_ANL<n>_<name>.TGB" for days >= 10, else "DATA32_<weekday>_@_ANL<n>_<name>.TGB".
void ArchiveRecentRecords(ServerContext& ctx, const PlantTable& plants, DiaryFile& diary, int days, int plant);

void CheckAllDiaryFiles(ServerContext& ctx, const PlantTable& plants);
// Verifies size and date continuity of plant n's diary and repairs wrong dates.
void CheckDiaryFile(ServerContext& ctx, int plant);

}  // namespace karstell
