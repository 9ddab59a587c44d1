// The lists of a plant's report and graphic groups: CxP.TXT and CxG.TXT name the group
// files (*.CxP, *.CxG) of the plant directory, one per line. The workstations fetch them
// with "C1"/"C2"; the groups page of the plants dialog shows and edits them.
#pragma once

#include <QString>

namespace karstell {

class ServerContext;

// Rewrites `listName` in `dir` with one line per file matching "*.<extension>" (found without
// regard to case, in name order): the file name up to its first ".". A directory without
// such files leaves the list as it is. Logs like the configuration transfer does.
void rebuildGroupList(ServerContext& ctx, const QString& dir, const QString& extension, const QString& listName);

}  // namespace karstell
