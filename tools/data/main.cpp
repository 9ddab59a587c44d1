// karstell-data: looks into and converts the server's data files.
#include "data_commands.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

// Prints the command summary to the given stream: main sends it to stdout for an explicit --help
// or -h, which exits 0, and to stderr for a missing or unknown command, which exits 2.
void usage(std::FILE* out) {
    std::fputs(
        "Usage: karstell-data COMMAND ...\n"
        "\n"
        "Commands:\n"
        "  dump FILE      print a DATA32.TGB (or any file of 2024-byte records) as text,\n"
        "                 one day per line: date, record number, lock flag and the values\n"
        "                 that are not the no-value marker (index=value)\n"
        "  params FILE    list an XNAM32.TGB (parameter definitions) readably: entry, value\n"
        "                 index, group, flags (O online, I import, K keep on missing), name,\n"
        "                 unit and formula\n"
        "  params-build CSV OUT\n"
        "                 build an XNAM32.TGB from a UTF-8 text of semicolon-separated lines\n"
        "                 index;group;name;unit;online;import;keep;formula ('#' starts a\n"
        "                 comment; online/import/keep are 1, 0 or empty)\n"
        "  eval [--keep] [--index N] [--date DD.MM.YYYY] EXPRESSION [I=V ...] [prev:I=V ...]\n"
        "                 evaluate one formula (the text as stored after \"$F\", e.g.\n"
        "                 D00005*1) for value index N (default 249) on the day given by\n"
        "                 --date (default 15.03.2024); I=V sets value I of that day,\n"
        "                 prev:I=V of the day before (\",\" or \".\" as decimal mark, \"-\" = no\n"
        "                 value; values not given have no value). Prints the result with 10\n"
        "                 decimals, then the log lines of the evaluation as \"log: ...\"\n"
        "  demo DIR [--from DD.MM.YYYY] [--seed N]\n"
        "                 fill the data directory DIR (no server may run on it) with a\n"
        "                 plausible history of the demo plant and a pumping station from the\n"
        "                 start date (default: 1 January of last year) to today; the same\n"
        "                 seed (default 1) gives the same diaries\n"
        "  --help         this text\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    // Created before any command runs, so the application object exists for the whole run of
    // whichever command follows.
    QCoreApplication app(argc, argv);
    // With no command word there is nothing to run; exit 2 marks a usage error, apart from the 1
    // that the params commands return when reading or writing fails.
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        usage(stdout);
        return 0;
    }
    // Each command gets only the words after the command: argc - 2 and argv + 2 skip the program
    // name and the command, so "karstell-data dump FILE" calls runDump with argc 1 and argv[0]
    // "FILE". The command's return value becomes the exit code.
    if (std::strcmp(command, "dump") == 0) return karstell::tools::runDump(argc - 2, argv + 2);
    if (std::strcmp(command, "params") == 0) return karstell::tools::runParams(argc - 2, argv + 2);
    if (std::strcmp(command, "params-build") == 0) return karstell::tools::runParamsBuild(argc - 2, argv + 2);
    if (std::strcmp(command, "eval") == 0) return karstell::tools::runEval(argc - 2, argv + 2);
    if (std::strcmp(command, "demo") == 0) return karstell::tools::runDemo(argc - 2, argv + 2);
    // An unknown word is named on stderr, then the full usage text follows.
    std::fprintf(stderr, "karstell-data: unknown command '%s'\n", command);
    usage(stderr);
    return 2;
}
