// ConfigSenden: sends a configuration file of a plant (codes beginning with "C"). "C1" and
// "C2" rebuild the list of report or graphic groups from the group files first; "CX" sends
// the file named in the request's name field.
#pragma once

#include <QString>

namespace karstell {

class ServerContext;
struct Request;

void ConfigSenden(ServerContext& ctx, const Request& request);

// Rewrites `listName` in `dir` with one line per file matching "*.<extension>" (found without
// regard to case, in name order): the file name up to its first ".". A directory without
// such files leaves the list as it is. Logs like the configuration transfer does.
void rebuildGroupList(ServerContext& ctx, const QString& dir, const QString& extension, const QString& listName);

}  // namespace karstell
