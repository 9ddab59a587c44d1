// karstell-data: looks into and converts the server's data files.
#include "data_commands.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

void usage(std::FILE* out) {
    std::fputs(
        "Usage: karstell-data COMMAND ...\n"
        "\n"
        "Commands:\n"
        "  dump FILE      print a DATA32.TGB (or any file of 2024-byte records) as text,\n"
        "                 one day per line: date, record number, lock flag and the values\n"
        "                 that are not the no-value marker (index=value)\n"
        "  --help         this text\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        usage(stdout);
        return 0;
    }
    if (std::strcmp(command, "dump") == 0) return karstell::tools::runDump(argc - 2, argv + 2);
    std::fprintf(stderr, "karstell-data: unknown command '%s'\n", command);
    usage(stderr);
    return 2;
}
