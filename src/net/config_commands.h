// ConfigSenden: sends a configuration file of a plant (codes beginning with "C"). "C1" and
// "C2" rebuild the list of report or graphic groups from the group files first; "CX" sends
// the file named in the request's name field.
#pragma once

#include <QString>

namespace karstell {

class ServerContext;
struct Request;

void ConfigSenden(ServerContext& ctx, const Request& request);

}  // namespace karstell
