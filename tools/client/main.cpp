// karstell-client: a command-line workstation for diagnostics and scripts. It speaks the
// server's protocol: sends one request, prints the decoded reply and says by its exit code
// whether the reply was OK.
#include "client_commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes the full help text to the given stream: stdout for --help, stderr next to usage errors.
void usage(std::FILE* out) {
    std::fputs(
        "Usage: karstell-client [--host H] [--port P] [--timeout MS] [--listen]\n"
        "                       [--user NAME --password PW] COMMAND ...\n"
        "\n"
        "Commands (PLANT is a plant directory name such as @_ANL1, DATE is dd.mm.yyyy):\n"
        "  info PLANT                    date range and record count of the plant's diary (DI)\n"
        "  day PLANT DATE [--hr] [--values]\n"
        "                                one day record (DR, or HR); --values prints the values\n"
        "                                with the parameter names and units of the plant\n"
        "  month PLANT DATE [--values | --csv]\n"
        "                                all day records of the month (RX); --csv prints them\n"
        "                                as a table for spreadsheets (\";\", decimal comma)\n"
        "  read CODE PLANT [--date DATE] [--name NAME] [--out FILE] [--text]\n"
        "                                a report or configuration file: CODE is RM, RB, RJ (by\n"
        "                                the month/year of DATE), CA, CN, CG, CJ, C1, C2 or CX\n"
        "                                (CX reads NAME); --out saves the data block, --text\n"
        "                                prints it\n"
        "  raw [--plant P] [--date D] [--command C] [--name N] [--data TEXT | --data-file F]\n"
        "      [--length FIELD] [--checksum X] [--bytes-file F] [--no-reply]\n"
        "                                sends one frame built from the fields (or the bytes of\n"
        "                                --bytes-file as they are) and prints the reply\n"
        "  listen                        prints every frame the server pushes until it closes\n"
        "  login NAME PASSWORD [--new NEWPASSWORD] [--plant P]\n"
        "                                logs in (PP) and prints the user level; --new sets a\n"
        "                                new password (passwords are sent scrambled)\n"
        "  write-day PLANT DATE [--set INDEX=VALUE]... [--dz] [--no-read]\n"
        "                                reads the day (DR), changes the given values and\n"
        "                                writes it back (DW, or DZ); --no-read writes a blank\n"
        "                                day carrying the date instead\n"
        "  write CODE PLANT [--date DATE] [--name NAME] (--data TEXT | --data-file F | --delete)\n"
        "                                writes a file: WM monthly report (11881 bytes), WJ\n"
        "                                annual report (11132 bytes), WB the month's B_ file,\n"
        "                                WX the file NAME; --delete sends an empty block, which\n"
        "                                deletes NAME\n"
        "  bench [--connections N] [--requests M] [--command DR|RX] [--plant P] [--date D]\n"
        "        [--days K]              N connections send M requests each (day reads DR by\n"
        "                                default, or month reads RX; cycling over K days from\n"
        "                                D); prints requests/s and latencies\n"
        "\n"
        "Options:\n"
        "  --host H        server address (default 127.0.0.1)\n"
        "  --port P        server port (default 28160)\n"
        "  --timeout MS    how long to wait for a reply (default 5000)\n"
        "  --listen        after the reply, go on printing pushed frames (XX)\n"
        "  --user NAME     log in with PP after connecting (with --password)\n"
        "  --password PW   the password of --user\n"
        "  --help          this text\n"
        "\n"
        "Exit codes: 0 reply OK, 1 failure reply or checksum mismatch, 2 usage,\n"
        "3 no usable reply (connection, timeout, broken frame).\n",
        out);
}

bool parsePort(const char* text, std::uint16_t& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole string must be a decimal number from 1 to 65535. "80x" stops at 'x' and fails, "0"
    // and "70000" fail the range, and an empty string fails because nothing was parsed.
    if (end == text || *end != '\0' || v < 1 || v > 65535) return false;
    out = static_cast<std::uint16_t>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace karstell::tools;
    ClientOptions options;
    int i = 1;
    // Global options are read only before the command. The loop stops at the first word that is
    // not one of them, and i then indexes the command.
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        // Help exits with 0 at once, whatever follows.
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return kExitOk;
        }
        if (a == "--listen") {
            options.listen = true;
            continue;
        }
        // An option is taken with a value only when another word follows it; a trailing "--port"
        // falls through to the unknown-option branch.
        if ((a == "--host" || a == "--port" || a == "--timeout" || a == "--user" || a == "--password") &&
            i + 1 < argc) {
            // The next word becomes the value even if it starts with "--".
            const char* value = argv[++i];
            if (a == "--user") {
                options.user = value;
            } else if (a == "--password") {
                options.password = value;
            } else if (a == "--host") {
                options.host = value;
            } else if (a == "--port") {
                if (!parsePort(value, options.port)) {
                    std::fprintf(stderr, "karstell-client: invalid port '%s'\n", value);
                    return kExitUsage;
                }
            } else {
                // atoi gives 0 for text that is not a number, so "abc", "0" and negative values
                // all become 5000.
                options.timeoutMs = std::atoi(value);
                if (options.timeoutMs <= 0) options.timeoutMs = 5000;
            }
            continue;
        }
        // A word such as "-x" does not start with "--", so it ends the loop and is then rejected
        // as an unknown command.
        if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "karstell-client: unknown option '%s'\n", a.c_str());
            usage(stderr);
            return kExitUsage;
        }
        break;
    }
    // With no command, --listen alone runs the listen command with no arguments; otherwise this is
    // a usage error.
    if (i >= argc) {
        if (options.listen) return runListen(options, {});
        usage(stderr);
        return kExitUsage;
    }
    const std::string command = argv[i];
    // Everything after the command goes to it unchanged, so global options written after the
    // command are handled or rejected by the command's own parser, not here.
    const Args args(argv + i + 1, argv + argc);
    // Command names must match exactly, and each command's return value is the process exit code.
    if (command == "info") return runInfo(options, args);
    if (command == "day") return runDay(options, args);
    if (command == "month") return runMonth(options, args);
    if (command == "read") return runRead(options, args);
    if (command == "raw") return runRaw(options, args);
    if (command == "listen") return runListen(options, args);
    if (command == "bench") return runBench(options, args);
    if (command == "login") return runLogin(options, args);
    if (command == "write-day") return runWriteDay(options, args);
    if (command == "write") return runWrite(options, args);
    std::fprintf(stderr, "karstell-client: unknown command '%s'\n", command.c_str());
    usage(stderr);
    return kExitUsage;
}
