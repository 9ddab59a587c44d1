// The request lists that tell the companion programs which values a plant takes, in the
// plant's online directory: ONLINE.TGB (for the process-data bridge) and
// IMPORT@_ANL<n>.TGB (for the channel-data program). Each holds the count, then index and
// name (at most 40 characters) line by line.
#pragma once

#include <QString>

namespace karstell {

class ParameterTable;
class ServerContext;

// Writes the lists of the plant `params` was just loaded for (after Init_Names returned
// true). Only plants 1..15 with a configured online directory have lists; ONLINE.TGB only
// while online acquisition is on. An online directory that cannot take ONLINE.TGB switches
// online acquisition off (ctx.run.onlineAcquisition) for the whole server. Unchanged
// lists are not written again.
void WriteRequestLists(ServerContext& ctx, const ParameterTable& params, const QString& plantDirName);

}  // namespace karstell
