// Init_Names: loads a plant's parameter definitions (XNAM32.TGB in the plant directory)
// into `params` and merges the plant's LIMITS.INI settings (auto values, the parameters of
// difference, sum and comparison formulas, aliases). The online and import lists of the
// table (plants 1..15) are filled here; writing them for the companion programs is the
// acquisition's part (WriteRequestLists), after a load that returned true.
//
// Called whenever the server starts to work on a plant; each call replaces the
// definitions of the plant loaded before. The online and import lists of the other plants
// (1..15) stay. Plants 16..99 get their definitions but no lists.
//
// Outcome through the table, the server log and the result:
//  - a file that is missing, unreadable or not a multiple of 178 bytes loads nothing and
//    leaves the previous plant's definitions in place (false);
//  - an index above 249, an outdated formula with '#' or a duplicate index stops loading:
//    the table keeps what was loaded up to that entry and the display order stays empty
//    (false: no lists are written);
//  - an entry with a group above 50, or a 51st member of a group, is skipped.
// A directory name that is not a plain file name is refused with a log line (false).
#pragma once

#include "diary/plant_kind.h"

#include <QString>

namespace karstell {

class ParameterTable;
class ServerContext;

// What a load reports besides its errors. Summary: "Anlage <n> wieder initialisiert. ..."
// and the annual-report group warning, for the loads that make a plant the server's loaded
// plant. Quiet: neither, for a private copy of a plant's definitions (a dialog that only
// shows names), which changes nothing the server has loaded.
enum class NamesReport { Summary, Quiet };

// True when the definitions were loaded completely.
bool Init_Names(ServerContext& ctx, ParameterTable& params, const QString& plantDirName,
                PlantKind kind = PlantKind::TreatmentPlant, NamesReport report = NamesReport::Summary);

}  // namespace karstell
