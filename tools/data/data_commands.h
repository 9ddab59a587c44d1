// The subcommands of karstell-data. Each gets the arguments after its name and returns
// the process exit code (0 ok, 1 failure, 2 bad arguments).
#pragma once

namespace karstell::tools {

int runDump(int argc, char** argv);

}  // namespace karstell::tools
