// What the commands of karstell-client share: argument parsing, the conversion between the
// command line (UTF-8) and the wire (Windows-1252), connecting (with the optional login),
// printing frames, and the request/reply exchange.
#pragma once

#include "client_commands.h"
#include "karstell_client.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace karstell::tools {

// Positional arguments plus "--key value" options and "--flag" switches. Keys listed as
// repeatable collect every value in order.
struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> repeated;
    std::set<std::string> flags;

    bool has(const std::string& flag) const { return flags.count(flag) > 0; }
    std::string value(const std::string& key, const std::string& fallback = {}) const {
        const auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    }
    bool hasValue(const std::string& key) const { return values.count(key) > 0; }
};

bool parseArgs(const Args& args, const std::set<std::string>& valueKeys, const std::set<std::string>& flagKeys,
               ParsedArgs& out, const std::set<std::string>& repeatableKeys = {});
bool needPositional(const ParsedArgs& p, std::size_t count, const char* what);

// Command-line text (UTF-8) to the wire's code page, and back for printing.
std::string wire(const std::string& utf8);
std::string printable(const std::string& cp1252);
std::string todayText();

// Connects and, when options.user is set, logs in with "PP" first. Prints what went wrong
// and gives the exit code in `failCode`.
bool connectTo(const ClientOptions& options, client::Connection& connection, int* failCode = nullptr);

void printHeader(const client::Frame& f);
// Pushed frames are marked as such, with their kind.
void printFrame(const client::Frame& f);
int exitCodeFor(const client::Frame& f);
// Prints the pushed frames set aside so far, then every frame until the server closes.
int listenOn(client::Connection& connection);

// Sends the request, prints the reply's header and hands it to `show`; with --listen goes on
// printing pushed frames.
template <typename Show>
int exchange(const ClientOptions& options, const client::RequestFrame& request, Show show) {
    client::Connection connection;
    int failCode = kExitNoReply;
    if (!connectTo(options, connection, &failCode)) return failCode;
    std::string error;
    const auto reply = connection.request(request, options.timeoutMs, &error);
    if (!reply) {
        std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
        return kExitNoReply;
    }
    printHeader(*reply);
    const int code = show(*reply);
    std::fflush(stdout);
    if (options.listen) listenOn(connection);
    return code;
}

}  // namespace karstell::tools
