#include "client_commands.h"

#include "base/cp1252.h"
#include "base/german_format.h"
#include "base/tdatetime.h"
#include "karstell_client.h"

#include <QFile>

#include <cstdio>
#include <map>
#include <set>

namespace karstell::tools {
namespace {

using client::Connection;
using client::Frame;
using client::RequestFrame;

// Positional arguments plus "--key value" options and "--flag" switches.
struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool has(const std::string& flag) const { return flags.count(flag) > 0; }
    std::string value(const std::string& key, const std::string& fallback = {}) const {
        const auto it = values.find(key);
        return it == values.end() ? fallback : it->second;
    }
    bool hasValue(const std::string& key) const { return values.count(key) > 0; }
};

bool parseArgs(const Args& args, const std::set<std::string>& valueKeys, const std::set<std::string>& flagKeys,
               ParsedArgs& out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (valueKeys.count(a)) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "karstell-client: option %s needs a value\n", a.c_str());
                return false;
            }
            out.values[a] = args[++i];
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

// Command-line text (UTF-8) to the wire's code page, and back for printing.
std::string wire(const std::string& utf8) {
    const QByteArray b = toCp1252(QString::fromUtf8(utf8.c_str()));
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::string printable(const std::string& cp1252) {
    const QByteArray b = fromCp1252(std::string_view(cp1252)).toUtf8();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

std::string todayText() { return formatDate(dateOnly(systemNow())).toStdString(); }

bool connectTo(const ClientOptions& options, Connection& connection) {
    std::string error;
    if (connection.open(options.host, options.port, options.timeoutMs, &error)) return true;
    std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
    return false;
}

void printHeader(const Frame& f) {
    std::printf("status    %s\n", printable(f.header.status).c_str());
    std::printf("command   %s\n", printable(f.header.command).c_str());
    std::printf("plant     %s\n", printable(f.header.plant).c_str());
    std::printf("date      %s\n", printable(f.header.date).c_str());
    std::printf("name      %s\n", printable(f.header.name).c_str());
    std::printf("length    %zu\n", f.data.size());
    const double expected = f.expectedChecksum();
    if (f.checksumOk()) {
        std::printf("checksum  %s (verified)\n", formatGeneral(f.header.checksum).toUtf8().constData());
    } else {
        std::printf("checksum  %s (MISMATCH, computed %s)\n", formatGeneral(f.header.checksum).toUtf8().constData(),
                    formatGeneral(expected).toUtf8().constData());
    }
}

void printValues(const DiaryRecord& record) {
    for (int i = 1; i <= data32::kValueCount; ++i) {
        if (data32::isNoValue(record[i])) continue;
        std::printf("  %3d = %s\n", i, formatGeneral(record[i]).toUtf8().constData());
    }
}

QString recordDateText(const DiaryRecord& record) {
    TDateTime d = 0.0;
    return record.date(d) ? formatDate(d) : QStringLiteral("??.??.????");
}

int exitCodeFor(const Frame& f) {
    if (!f.checksumOk()) return kExitFailed;
    return f.ok() ? kExitOk : kExitFailed;
}

// Prints pushed frames until the server closes the connection.
int listenOn(Connection& connection) {
    for (;;) {
        std::string error;
        const auto f = connection.readFrame(3600 * 1000, &error);
        if (!f) {
            if (error.find("timed out") != std::string::npos) continue;
            std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
            return error.find("closed") != std::string::npos ? kExitOk : kExitNoReply;
        }
        std::printf("--- frame\n");
        printHeader(*f);
        if (!f->data.empty()) std::printf("data      %s\n", printable(f->data).c_str());
        std::fflush(stdout);
    }
}

// Sends the request, prints the reply's header and hands it to `show`.
template <typename Show>
int exchange(const ClientOptions& options, const RequestFrame& request, Show show) {
    Connection connection;
    if (!connectTo(options, connection)) return kExitNoReply;
    std::string error;
    const auto reply = connection.request(request, options.timeoutMs, &error);
    if (!reply) {
        std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
        return kExitNoReply;
    }
    printHeader(*reply);
    int code = show(*reply);
    std::fflush(stdout);
    if (options.listen) listenOn(connection);
    return code;
}

bool needPositional(const ParsedArgs& p, std::size_t count, const char* what) {
    if (p.positional.size() == count) return true;
    std::fprintf(stderr, "karstell-client: expected %s\n", what);
    return false;
}

}  // namespace

int runInfo(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {}, {}, p) || !needPositional(p, 1, "info PLANT")) return kExitUsage;
    RequestFrame request{wire(p.positional[0]), todayText(), "DI", {}, {}, {}, {}};
    return exchange(options, request, [](const Frame& f) {
        if (const auto range = client::decodeRange(f)) {
            std::printf("first     %s\n", formatDate(range->first).toUtf8().constData());
            std::printf("last      %s\n", formatDate(range->last).toUtf8().constData());
            std::printf("records   %d\n", range->count);
        } else {
            std::printf("data      %s\n", printable(f.data).c_str());
        }
        return exitCodeFor(f);
    });
}

int runDay(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {}, {"--hr", "--values"}, p) || !needPositional(p, 2, "day PLANT DATE")) return kExitUsage;
    RequestFrame request{wire(p.positional[0]), wire(p.positional[1]), p.has("--hr") ? "HR" : "DR", {}, {}, {}, {}};
    const bool values = p.has("--values");
    return exchange(options, request, [values](const Frame& f) {
        if (const auto record = client::decodeDayRecord(f)) {
            std::printf("record    %s%s\n", recordDateText(*record).toUtf8().constData(),
                        record->isLocked() ? " (gesperrt)" : "");
            if (values) printValues(*record);
        }
        return exitCodeFor(f);
    });
}

int runMonth(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {}, {"--values"}, p) || !needPositional(p, 2, "month PLANT DATE")) return kExitUsage;
    RequestFrame request{wire(p.positional[0]), wire(p.positional[1]), "RX", {}, {}, {}, {}};
    const bool values = p.has("--values");
    return exchange(options, request, [values](const Frame& f) {
        const auto records = client::decodeMonth(f);
        std::printf("days      %zu\n", records.size());
        for (const DiaryRecord& r : records) {
            std::printf("record    %s\n", recordDateText(r).toUtf8().constData());
            if (values) printValues(r);
        }
        return exitCodeFor(f);
    });
}

int runRead(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {"--date", "--name", "--out"}, {"--text"}, p) ||
        !needPositional(p, 2, "read CODE PLANT")) {
        return kExitUsage;
    }
    const std::string code = p.positional[0];
    if (code.size() != 2 || (code[0] != 'R' && code[0] != 'C')) {
        std::fprintf(stderr, "karstell-client: read takes an R or C code (RM, RB, RJ, CA, CN, CG, CJ, C1, C2, CX)\n");
        return kExitUsage;
    }
    RequestFrame request{wire(p.positional[1]), wire(p.value("--date", todayText())), code, wire(p.value("--name")),
                         {}, {}, {}};
    const std::string out = p.value("--out");
    const bool text = p.has("--text");
    const bool report = code[0] == 'R';
    return exchange(options, request, [&](const Frame& f) {
        if (!out.empty()) {
            QFile file(QString::fromUtf8(out.c_str()));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(f.data.data(), static_cast<qint64>(f.data.size())) != static_cast<qint64>(f.data.size())) {
                std::fprintf(stderr, "karstell-client: cannot write %s\n", out.c_str());
                return kExitNoReply;
            }
        }
        if (text && !f.data.empty()) std::printf("%s\n", printable(f.data).c_str());
        // A report read always says "OK"; an empty block ("nein") is its failure.
        if (report && f.data.empty()) return kExitFailed;
        return exitCodeFor(f);
    });
}

int runRaw(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args,
                   {"--plant", "--date", "--command", "--name", "--data", "--data-file", "--length", "--checksum",
                    "--bytes-file"},
                   {"--no-reply"}, p) ||
        !needPositional(p, 0, "no positional arguments for raw")) {
        return kExitUsage;
    }
    std::string bytes;
    if (p.hasValue("--bytes-file")) {
        QFile file(QString::fromUtf8(p.value("--bytes-file").c_str()));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "karstell-client: cannot read %s\n", p.value("--bytes-file").c_str());
            return kExitUsage;
        }
        bytes = file.readAll().toStdString();
    } else {
        RequestFrame request{wire(p.value("--plant", "@_ANL1")), wire(p.value("--date", todayText())),
                             wire(p.value("--command", "DI")), wire(p.value("--name")), wire(p.value("--data")), {}, {}};
        if (p.hasValue("--data-file")) {
            QFile file(QString::fromUtf8(p.value("--data-file").c_str()));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "karstell-client: cannot read %s\n", p.value("--data-file").c_str());
                return kExitUsage;
            }
            request.data = file.readAll().toStdString();
        }
        if (p.hasValue("--length")) request.lengthField = p.value("--length");
        if (p.hasValue("--checksum")) {
            double v = 0.0;
            if (!tryParseDouble(QString::fromStdString(p.value("--checksum")), QChar('.'), v)) {
                std::fprintf(stderr, "karstell-client: invalid checksum\n");
                return kExitUsage;
            }
            request.checksum = v;
        }
        bytes = client::buildFrame(request);
    }

    Connection connection;
    if (!connectTo(options, connection)) return kExitNoReply;
    std::string error;
    if (!connection.sendBytes(bytes, &error)) {
        std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
        return kExitNoReply;
    }
    if (p.has("--no-reply")) {
        if (options.listen) return listenOn(connection);
        return kExitOk;
    }
    const auto reply = connection.readFrame(options.timeoutMs, &error);
    if (!reply) {
        std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
        return kExitNoReply;
    }
    printHeader(*reply);
    if (!reply->data.empty() && reply->data.size() <= 200) std::printf("data      %s\n", printable(reply->data).c_str());
    std::fflush(stdout);
    const int code = exitCodeFor(*reply);
    if (options.listen) listenOn(connection);
    return code;
}

int runListen(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {}, {}, p) || !needPositional(p, 0, "listen without arguments")) return kExitUsage;
    Connection connection;
    if (!connectTo(options, connection)) return kExitNoReply;
    std::printf("connected to %s:%u, waiting for frames\n", options.host.c_str(), options.port);
    std::fflush(stdout);
    return listenOn(connection);
}

}  // namespace karstell::tools
