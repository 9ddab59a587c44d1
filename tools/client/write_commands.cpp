// karstell-client: the writing commands ("DW"/"DZ", "WM", "WJ", "WB", "WX") and the login
// ("PP").
#include "client_commands.h"
#include "client_support.h"

#include "base/german_format.h"
#include "karstell_client.h"
#include "users/user_tables.h"

#include <QFile>

#include <cstdio>

namespace karstell::tools {
namespace {

using client::Connection;
using client::Frame;
using client::RequestFrame;

// "INDEX=VALUE" with INDEX 1..249 and a decimal point or comma in VALUE.
bool parseAssignment(const std::string& text, int& index, double& value) {
    // Only the first '=' splits the text, so "12=3,5" gives index 12 and, once the comma becomes a
    // point, the value 3.5.
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    bool ok = false;
    // The text before '=' must convert as a whole; an empty or non-numeric prefix leaves ok false
    // and the assignment is rejected.
    index = QString::fromStdString(text.substr(0, eq)).toInt(&ok);
    if (!ok || index < 1 || index > data32::kParameterCount) return false;
    QString number = QString::fromStdString(text.substr(eq + 1));
    // Turning a comma into a point lets either decimal mark reach the parser, which is told to
    // accept only the point.
    number.replace(',', '.');
    return tryParseDouble(number, QChar('.'), value);
}

// Sends the request on an open connection and prints the reply like exchange() does.
int sendAndShow(const ClientOptions& options, Connection& connection, const RequestFrame& request) {
    std::string error;
    // The request waits at most options.timeoutMs. No reply at all gives kExitNoReply, while a
    // reply that reports a failure is still printed and mapped by exitCodeFor.
    const auto reply = connection.request(request, options.timeoutMs, &error);
    if (!reply) {
        std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
        return kExitNoReply;
    }
    printHeader(*reply);
    // The header is pushed out before listening on the same connection begins, so it appears ahead
    // of anything printed while listening.
    std::fflush(stdout);
    // The exit code comes from the reply alone; nothing received while listening changes it.
    const int code = exitCodeFor(*reply);
    if (options.listen) listenOn(connection);
    return code;
}

}  // namespace

int runLogin(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    // "--new" and "--plant" take values, and the name and the password are the two positional
    // arguments.
    if (!parseArgs(args, {"--new", "--plant"}, {}, p) || !needPositional(p, 2, "login NAME PASSWORD")) {
        return kExitUsage;
    }
    // A new password is passed on only when --new has a value; otherwise the login request gets
    // nullopt.
    const std::optional<std::string> next = p.hasValue("--new") ? std::optional(wire(p.value("--new"))) : std::nullopt;
    // Without --plant the login names "@_ANL1", and the date field carries today's date.
    const auto request = client::loginRequest(wire(p.value("--plant", "@_ANL1")), todayText(), wire(p.positional[0]),
                                              wire(p.positional[1]), next);
    // An empty result means the password could not be scrambled, and this is reported as a usage
    // error.
    if (!request) {
        std::fprintf(stderr, "karstell-client: the password cannot be scrambled\n");
        return kExitUsage;
    }
    // A copy with the user cleared goes to exchange, so the caller's options stay unchanged.
    ClientOptions plain = options;
    plain.user.clear();
    return exchange(plain, *request, [](const Frame& f) {
        // The level line appears only when the reply yields one; the exit code comes from the
        // frame either way.
        if (const auto level = client::loginLevel(f)) {
            std::printf("level     %d (%s)\n", *level, levelName(*level).toUtf8().constData());
        }
        return exitCodeFor(f);
    });
}

int runWriteDay(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {}, {"--dz", "--no-read"}, p, {"--set"}) || !needPositional(p, 2, "write-day PLANT DATE")) {
        return kExitUsage;
    }
    const std::string plant = wire(p.positional[0]);
    const std::string date = wire(p.positional[1]);
    std::vector<std::pair<int, double>> changes;
    // Every --set is checked before a connection is opened, so one bad assignment stops the
    // command without any traffic.
    for (const std::string& text : p.repeated["--set"]) {
        int index = 0;
        double value = 0.0;
        if (!parseAssignment(text, index, value)) {
            std::fprintf(stderr, "karstell-client: --set takes INDEX=VALUE with INDEX 1..249, not '%s'\n",
                         text.c_str());
            return kExitUsage;
        }
        changes.emplace_back(index, value);
    }
    TDateTime day = 0.0;
    // The date is parsed from the raw argument, while its wire form is what the requests carry.
    if (!tryParseDate(QString::fromStdString(p.positional[1]), day)) {
        std::fprintf(stderr, "karstell-client: DATE must be dd.mm.yyyy\n");
        return kExitUsage;
    }

    Connection connection;
    int failCode = kExitNoReply;
    if (!connectTo(options, connection, &failCode)) return failCode;
    DiaryRecord record;
    // With --no-read no "DR" is sent, so the written day does not start from the stored one.
    if (p.has("--no-read")) {
        // A blank day: every value missing, unlocked, carrying the date.
        int y = 0, m = 0, d = 0;
        decodeDate(day, y, m, d);
        // A lock value of 0 leaves the blank day unlocked.
        record[data32::kLockIndex] = 0.0;
        record.setDate(d, m, y);
    } else {
        // Read first, as a workstation does: the server accepts "DW" only for the day last read.
        std::string error;
        const auto read =
            connection.request(RequestFrame{plant, date, "DR", {}, {}, {}, {}}, options.timeoutMs, &error);
        if (!read) {
            std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
            return kExitNoReply;
        }
        const auto current = client::decodeDayRecord(*read);
        // A reply that reports a failure or does not decode into a record stops the command with
        // kExitFailed, naming the reply.
        if (!read->ok() || !current) {
            std::fprintf(stderr, "karstell-client: the day cannot be read (%s)\n",
                         printable(read->header.name).c_str());
            return kExitFailed;
        }
        record = *current;
    }
    // Changes are applied in command-line order, so "--set 5=1 --set 5=2" leaves 2 at index 5.
    for (const auto& [index, value] : changes) record[index] = value;
    // --dz sends "DZ" instead of "DW". Either way the encoded record is the data field, sent on
    // the connection that did the read.
    const RequestFrame write{plant, date, p.has("--dz") ? "DZ" : "DW", {}, client::encodeDayRecord(record), {}, {}};
    return sendAndShow(options, connection, write);
}

int runWrite(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {"--date", "--name", "--data", "--data-file"}, {"--delete"}, p) ||
        !needPositional(p, 2, "write CODE PLANT")) {
        return kExitUsage;
    }
    const std::string code = p.positional[0];
    // The code is checked as typed, before any wire conversion.
    if (code != "WM" && code != "WJ" && code != "WB" && code != "WX") {
        std::fprintf(stderr, "karstell-client: write takes WM, WJ, WB or WX\n");
        return kExitUsage;
    }
    // Exactly one source is allowed: "--data x --delete" counts 2 and is refused, and giving none
    // counts 0.
    const int sources =
        (p.hasValue("--data") ? 1 : 0) + (p.hasValue("--data-file") ? 1 : 0) + (p.has("--delete") ? 1 : 0);
    if (sources != 1) {
        std::fprintf(stderr, "karstell-client: give exactly one of --data, --data-file and --delete\n");
        return kExitUsage;
    }
    if (p.has("--delete") && code != "WB" && code != "WX") {
        std::fprintf(stderr, "karstell-client: --delete works with WB and WX\n");
        return kExitUsage;
    }
    // Fields in order: plant, date (today unless --date is given), code, name and data.
    RequestFrame request{wire(p.positional[1]),
                         wire(p.value("--date", todayText())),
                         code,
                         wire(p.value("--name")),
                         wire(p.value("--data")),
                         {},
                         {}};
    if (p.hasValue("--data-file")) {
        QFile file(QString::fromUtf8(p.value("--data-file").c_str()));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "karstell-client: cannot read %s\n", p.value("--data-file").c_str());
            return kExitUsage;
        }
        // The file's bytes replace the data field unconverted, unlike --data, which passes through
        // wire().
        request.data = file.readAll().toStdString();
    }
    // The exit code is taken straight from the reply.
    return exchange(options, request, [](const Frame& f) { return exitCodeFor(f); });
}

}  // namespace karstell::tools
