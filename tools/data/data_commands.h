// The subcommands of karstell-data. Each gets the arguments after its name and returns
// the process exit code (0 ok, 1 failure, 2 bad arguments).
#pragma once

namespace karstell::tools {

int runDump(int argc, char** argv);
int runParams(int argc, char** argv);
int runParamsBuild(int argc, char** argv);
int runEval(int argc, char** argv);
int runDemo(int argc, char** argv);

}  // namespace karstell::tools
