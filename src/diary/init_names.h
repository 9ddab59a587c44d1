// Init_Names: loads a plant's parameter definitions (XNAM32.TGB in the plant directory)
// into `params`, merges the plant's LIMITS.INI settings (auto values, the parameters of
// difference, sum and comparison formulas, aliases) and writes the request lists that tell
// the companion programs which values the plant takes (ONLINE.TGB and IMPORT@_ANL<n>.TGB in
// the plant's online directory).
//
// Called whenever the server starts to work on a plant; each call replaces the
// definitions of the plant loaded before. The online and import lists of the other plants
// (1..15) stay. Plants 16..99 get their definitions but no lists.
//
// Outcome only through the table and the server log:
//  - a file that is missing, unreadable or not a multiple of 178 bytes loads nothing and
//    leaves the previous plant's definitions in place;
//  - an index above 249, an outdated formula with '#' or a duplicate index stops loading:
//    the table keeps what was loaded up to that entry, no lists are written and the
//    display order stays empty;
//  - an entry with a group above 50, or a 51st member of a group, is skipped;
//  - an online directory that cannot take ONLINE.TGB switches online acquisition off
//    (ctx.config.onlineAcquisition) for the whole server.
// A directory name that is not a plain file name is refused with a log line.
#pragma once

#include <QString>

namespace karstell {

class ParameterTable;
class ServerContext;

void Init_Names(ServerContext& ctx, ParameterTable& params, const QString& plantDirName);

}  // namespace karstell
