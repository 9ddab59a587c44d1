/*
 * Provides the helpers that the karstell-client commands share: a small option parser, conversion
 * between UTF-8 command-line text and Windows-1252 wire bytes, connecting with an optional "PP"
 * login, printing of frames, mapping a reply to an exit code, and a loop that prints frames until
 * the server closes. connectTo must succeed before any frame is requested. listenOn reads through
 * Connection::readFrame, so frames that an earlier request set aside come out before new ones from
 * the socket.
 */
#include "client_support.h"

#include "base/cp1252.h"
#include "base/german_format.h"
#include "base/tdatetime.h"

namespace karstell::tools {

// Scans the arguments once, left to right. A key in repeatableKeys wins over valueKeys and
// appends, while a plain value key keeps its last occurrence. The word after a value key is taken
// as its value even when it starts with "--". Results are added to `out`, which is not cleared
// first.
bool parseArgs(const Args& args, const std::set<std::string>& valueKeys, const std::set<std::string>& flagKeys,
               ParsedArgs& out, const std::set<std::string>& repeatableKeys) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (valueKeys.count(a) || repeatableKeys.count(a)) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "karstell-client: option %s needs a value\n", a.c_str());
                return false;
            }
            if (repeatableKeys.count(a)) {
                out.repeated[a].push_back(args[++i]);
            } else {
                out.values[a] = args[++i];
            }
        } else if (flagKeys.count(a)) {
            out.flags.insert(a);
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "karstell-client: unknown option '%s'\n", a.c_str());
            return false;
        } else {
            out.positional.push_back(a);
        }
    }
    return true;
}

bool needPositional(const ParsedArgs& p, std::size_t count, const char* what) {
    // Exactly `count` positionals are required, not at least that many.
    if (p.positional.size() == count) return true;
    std::fprintf(stderr, "karstell-client: expected %s\n", what);
    return false;
}

std::string wire(const std::string& utf8) {
    const QByteArray b = toCp1252(QString::fromUtf8(utf8.c_str()));
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::string printable(const std::string& cp1252) {
    const QByteArray b = fromCp1252(std::string_view(cp1252)).toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::string todayText() { return formatDate(dateOnly(systemNow())).toStdString(); }

bool connectTo(const ClientOptions& options, client::Connection& connection, int* failCode) {
    // Set up front so that each failure without a code of its own (connect failure, no login
    // reply) reports 3.
    if (failCode) *failCode = kExitNoReply;
    std::string error;
    if (!connection.open(options.host, options.port, options.timeoutMs, &error)) {
        std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
        return false;
    }
    if (options.user.empty()) return true;
    // The plant field is fixed to "@_ANL1" and the date is today. The user and password are turned
    // into Windows-1252 before scrambling, and no new password is sent.
    const auto login =
        client::loginRequest("@_ANL1", todayText(), wire(options.user), wire(options.password), std::nullopt);
    if (!login) {
        std::fprintf(stderr, "karstell-client: the password cannot be scrambled\n");
        if (failCode) *failCode = kExitUsage;
        return false;
    }
    const auto reply = connection.request(*login, options.timeoutMs, &error);
    if (!reply) {
        std::fprintf(stderr, "karstell-client: login: %s\n", error.c_str());
        return false;
    }
    // loginLevel is empty when the reply is not OK or its data is not exactly one byte. Only its
    // presence is tested, so level 0 still counts as logged in.
    if (!client::loginLevel(*reply)) {
        std::fprintf(stderr, "karstell-client: login of %s refused\n", options.user.c_str());
        if (failCode) *failCode = kExitFailed;
        return false;
    }
    return true;
}

void printHeader(const client::Frame& f) {
    std::printf("status    %s\n", printable(f.header.status).c_str());
    std::printf("command   %s\n", printable(f.header.command).c_str());
    std::printf("plant     %s\n", printable(f.header.plant).c_str());
    std::printf("date      %s\n", printable(f.header.date).c_str());
    std::printf("name      %s\n", printable(f.header.name).c_str());
    std::printf("length    %zu\n", f.data.size());
    // Computed before the test so that the mismatch line can show it.
    const double expected = f.expectedChecksum();
    if (f.checksumOk()) {
        std::printf("checksum  %s (verified)\n", formatGeneral(f.header.checksum).toUtf8().constData());
    } else {
        std::printf("checksum  %s (MISMATCH, computed %s)\n", formatGeneral(f.header.checksum).toUtf8().constData(),
                    formatGeneral(expected).toUtf8().constData());
    }
}

void printFrame(const client::Frame& f) {
    if (client::isPushed(f)) {
        // A pushed frame with an empty name field is labelled "Text".
        const std::string kind = f.header.name.empty() ? std::string("Text") : printable(f.header.name);
        std::printf("--- pushed (%s)\n", kind.c_str());
    } else {
        std::printf("--- frame\n");
    }
    printHeader(f);
    if (!f.data.empty()) std::printf("data      %s\n", printable(f.data).c_str());
    std::fflush(stdout);
}

int exitCodeFor(const client::Frame& f) {
    // The checksum is checked first, so an "OK" reply with a wrong checksum still gives 1.
    if (!f.checksumOk()) return kExitFailed;
    return f.ok() ? kExitOk : kExitFailed;
}

int listenOn(client::Connection& connection) {
    for (;;) {
        std::string error;
        // Each read may wait up to an hour, and timeouts are retried, so the loop ends only on
        // another error. That error is judged by its text: "connection closed by the server" gives
        // 0, and anything else (recv error, bad markers, "not connected") gives 3.
        const auto f = connection.readFrame(3600 * 1000, &error);
        if (!f) {
            if (error.find("timed out") != std::string::npos) continue;
            std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
            return error.find("closed") != std::string::npos ? kExitOk : kExitNoReply;
        }
        printFrame(*f);
    }
}

}  // namespace karstell::tools
