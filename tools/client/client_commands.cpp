/*
 * Implements the info, day, month, read, raw and listen subcommands. Each one checks its arguments
 * with parseArgs and needPositional, builds a RequestFrame, and passes it to exchange with a
 * callback that prints the reply and returns exitCodeFor of the frame. Day and month with --values
 * or --csv first open a separate connection and send a "CN" request for the plant's parameter
 * definitions; these are used only to label printed values and CSV columns. The CSV month path and
 * raw use a Connection directly, so they control what reaches standard output or can send
 * arbitrary bytes. Raw and listen can keep the connection open and hand it to listenOn.
 */
#include "client_commands.h"
#include "client_support.h"

#include "base/cp1252.h"
#include "base/german_format.h"
#include "base/tdatetime.h"
#include "diary/parameter_entry.h"
#include "diary/parameter_format.h"
#include "karstell_client.h"

#include <QFile>

#include <cstdio>
#include <map>
#include <utility>

namespace karstell::tools {
namespace {

using client::Connection;
using client::Frame;
using client::RequestFrame;

QString recordDateText(const DiaryRecord& record) {
    TDateTime d = 0.0;
    // When the record holds no readable date, the placeholder keeps the field present, so a CSV
    // row keeps its column count.
    return record.date(d) ? formatDate(d) : QStringLiteral("??.??.????");
}

// Name and unit of each defined value index of a plant.
using ParameterNames = std::map<int, std::pair<QString, QString>>;

// The plant's definitions (XNAM32.TGB, fetched with "CN"); empty when the server has none
// for the plant or cannot be asked.
ParameterNames fetchParameterNames(const ClientOptions& options, const std::string& plant) {
    ParameterNames names;
    client::Connection connection;
    // Every failure path returns the empty map, and callers then print values without labels
    // instead of aborting the command.
    if (!connectTo(options, connection)) return names;
    std::string error;
    const auto reply = connection.request(RequestFrame{plant, {}, "CN", {}, {}, {}, {}}, options.timeoutMs, &error);
    // A reply whose length is not a whole number of entries is dropped entirely, so a partial
    // trailing entry is never decoded.
    if (!reply || !reply->ok() || reply->data.size() % xnam32::kEntrySize != 0) return names;
    for (std::size_t at = 0; at < reply->data.size(); at += xnam32::kEntrySize) {
        const ParameterEntry e = decodeParameterEntry(reinterpret_cast<const unsigned char*>(reply->data.data()) + at);
        // Indices outside 1..kParameterCount are ignored; when an index appears twice, the later
        // entry overwrites the earlier one.
        if (e.index >= 1 && e.index <= data32::kParameterCount) names[e.index] = {e.name.trimmed(), e.unit.trimmed()};
    }
    return names;
}

QString nameAndUnit(const ParameterNames& names, int index) {
    const auto it = names.find(index);
    if (it == names.end()) return {};
    const QString unit = it->second.second;
    // For example, name "Flow" with unit "m3/h" gives "Flow [m3/h]", while unit "-" or an empty
    // unit gives just "Flow".
    return unit.isEmpty() || unit == QLatin1String("-") ? it->second.first : it->second.first + " [" + unit + ']';
}

void printValues(const DiaryRecord& record, const ParameterNames& names) {
    // Every value index up to kValueCount is visited, and no-value slots are skipped. Only indices
    // up to kParameterCount can carry a label; the ones above print bare.
    for (int i = 1; i <= data32::kValueCount; ++i) {
        if (data32::isNoValue(record[i])) continue;
        const QString label = i <= data32::kParameterCount ? nameAndUnit(names, i) : QString();
        // The temporary from ("  " + label).toUtf8() lives until the end of this full expression,
        // so its constData pointer stays valid for printf.
        std::printf("  %3d = %-14s%s\n", i, formatGeneral(record[i]).toUtf8().constData(),
                    label.isEmpty() ? "" : ("  " + label).toUtf8().constData());
    }
}

// A month as CSV for spreadsheets: ";" separated, decimal comma, one row per day, the
// defined parameters (or every index that holds a value) as columns, locked days marked.
void printMonthCsv(const std::vector<DiaryRecord>& records, const ParameterNames& names) {
    std::vector<int> columns;
    for (int i = 1; i <= data32::kParameterCount; ++i) {
        // With definitions, the columns are exactly the defined indices. Without any, an index
        // becomes a column once any day holds a value there: if only day 3 has index 7 set, column
        // 7 still appears on every row.
        bool used = names.count(i) > 0;
        for (const DiaryRecord& r : records) used = used || (names.empty() && !data32::isNoValue(r[i]));
        if (used) columns.push_back(i);
    }
    QString header = QStringLiteral("Datum");
    for (int i : columns) {
        const QString label = nameAndUnit(names, i);
        // Undefined indices are headed by their number alone, so every header cell is non-empty.
        header += ';' + (label.isEmpty() ? QString::number(i) : QString::number(i) + ' ' + label);
    }
    // The last header column is "gesperrt"; each row fills it with "ja" for a locked day and
    // leaves it empty otherwise.
    std::printf("%s;gesperrt\n", header.toUtf8().constData());
    for (const DiaryRecord& r : records) {
        QString row = recordDateText(r);
        // A no-value slot becomes an empty cell, not a marker, so the columns stay aligned and the
        // spreadsheet sees a blank.
        for (int i : columns) row += ';' + (data32::isNoValue(r[i]) ? QString() : formatGeneral(r[i]));
        std::printf("%s;%s\n", row.toUtf8().constData(), r.isLocked() ? "ja" : "");
    }
}

}  // namespace

int runInfo(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {}, {}, p) || !needPositional(p, 1, "info PLANT")) return kExitUsage;
    // The info request is always dated today; only the plant comes from the arguments.
    RequestFrame request{wire(p.positional[0]), todayText(), "DI", {}, {}, {}, {}};
    return exchange(options, request, [](const Frame& f) {
        if (const auto range = client::decodeRange(f)) {
            std::printf("first     %s\n", formatDate(range->first).toUtf8().constData());
            std::printf("last      %s\n", formatDate(range->last).toUtf8().constData());
            std::printf("records   %d\n", range->count);
        } else {
            // When the reply cannot be decoded as a range, its data is shown in printable form
            // instead, so a server error text is still visible.
            std::printf("data      %s\n", printable(f.data).c_str());
        }
        return exitCodeFor(f);
    });
}

int runDay(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {}, {"--hr", "--values"}, p) || !needPositional(p, 2, "day PLANT DATE")) return kExitUsage;
    // --hr switches the day request from "DR" to "HR"; everything else stays the same.
    RequestFrame request{wire(p.positional[0]), wire(p.positional[1]), p.has("--hr") ? "HR" : "DR", {}, {}, {}, {}};
    const bool values = p.has("--values");
    // The names are fetched before the day request, on their own connection. Without --values
    // there is no "CN" round trip at all.
    const ParameterNames names = values ? fetchParameterNames(options, request.plant) : ParameterNames{};
    return exchange(options, request, [values, &names](const Frame& f) {
        if (const auto record = client::decodeDayRecord(f)) {
            std::printf("record    %s%s\n", recordDateText(*record).toUtf8().constData(),
                        record->isLocked() ? " (gesperrt)" : "");
            if (values) printValues(*record, names);
        }
        return exitCodeFor(f);
    });
}

int runMonth(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {}, {"--values", "--csv"}, p) || !needPositional(p, 2, "month PLANT DATE")) return kExitUsage;
    RequestFrame request{wire(p.positional[0]), wire(p.positional[1]), "RX", {}, {}, {}, {}};
    const bool values = p.has("--values");
    const bool csv = p.has("--csv");
    const ParameterNames names = values || csv ? fetchParameterNames(options, request.plant) : ParameterNames{};
    // This path avoids exchange so that only the table reaches standard output; connection and
    // read errors go to stderr.
    if (csv) {
        // Only the table on standard output, for a spreadsheet.
        client::Connection connection;
        int failCode = kExitNoReply;
        if (!connectTo(options, connection, &failCode)) return failCode;
        std::string error;
        const auto reply = connection.request(request, options.timeoutMs, &error);
        if (!reply) {
            std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
            return kExitNoReply;
        }
        // A reply that is not OK prints nothing, but its status still decides the exit code.
        if (reply->ok()) printMonthCsv(client::decodeMonth(*reply), names);
        return exitCodeFor(*reply);
    }
    return exchange(options, request, [values, &names](const Frame& f) {
        const auto records = client::decodeMonth(f);
        std::printf("days      %zu\n", records.size());
        for (const DiaryRecord& r : records) {
            std::printf("record    %s\n", recordDateText(r).toUtf8().constData());
            if (values) printValues(r, names);
        }
        return exitCodeFor(f);
    });
}

int runRead(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {"--date", "--name", "--out"}, {"--text"}, p) || !needPositional(p, 2, "read CODE PLANT")) {
        return kExitUsage;
    }
    const std::string code = p.positional[0];
    // Only two-character codes starting with R or C are accepted here; the server decides whether
    // the code is a real one.
    if (code.size() != 2 || (code[0] != 'R' && code[0] != 'C')) {
        std::fprintf(stderr, "karstell-client: read takes an R or C code (RM, RB, RJ, CA, CN, CG, CJ, C1, C2, CX)\n");
        return kExitUsage;
    }
    RequestFrame request{
        wire(p.positional[1]), wire(p.value("--date", todayText())), code, wire(p.value("--name")), {}, {}, {}};
    const std::string out = p.value("--out");
    const bool text = p.has("--text");
    const bool report = code[0] == 'R';
    return exchange(options, request, [&](const Frame& f) {
        // The file is written before anything is printed. A failed write returns kExitNoReply even
        // when the reply itself was OK.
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
    // --bytes-file is sent verbatim, and all the frame options below are ignored in that case.
    if (p.hasValue("--bytes-file")) {
        QFile file(QString::fromUtf8(p.value("--bytes-file").c_str()));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "karstell-client: cannot read %s\n", p.value("--bytes-file").c_str());
            return kExitUsage;
        }
        bytes = file.readAll().toStdString();
    } else {
        RequestFrame request{wire(p.value("--plant", "@_ANL1")),
                             wire(p.value("--date", todayText())),
                             wire(p.value("--command", "DI")),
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
            request.data = file.readAll().toStdString();
        }
        // Length and checksum override the request only when given; otherwise buildFrame keeps its
        // own defaults.
        if (p.hasValue("--length")) request.lengthField = p.value("--length");
        if (p.hasValue("--checksum")) {
            double v = 0.0;
            // The checksum is parsed with '.' as the decimal separator, independent of the German
            // formatting used elsewhere.
            if (!tryParseDouble(QString::fromStdString(p.value("--checksum")), QChar('.'), v)) {
                std::fprintf(stderr, "karstell-client: invalid checksum\n");
                return kExitUsage;
            }
            request.checksum = v;
        }
        bytes = client::buildFrame(request);
    }

    Connection connection;
    int failCode = kExitNoReply;
    if (!connectTo(options, connection, &failCode)) return failCode;
    std::string error;
    if (!connection.sendBytes(bytes, &error)) {
        std::fprintf(stderr, "karstell-client: %s\n", error.c_str());
        return kExitNoReply;
    }
    // With --no-reply nothing is read back. Only --listen keeps the connection open, and its
    // result becomes the exit code.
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
    // Data is shown only when it is 1 to 200 bytes long, so large replies print just the header.
    if (!reply->data.empty() && reply->data.size() <= 200)
        std::printf("data      %s\n", printable(reply->data).c_str());
    // Flushed before listenOn so the reply appears ahead of any frames printed while listening.
    std::fflush(stdout);
    const int code = exitCodeFor(*reply);
    // The listen result is discarded here; the exit code comes from the reply that was read.
    if (options.listen) listenOn(connection);
    return code;
}

int runListen(const ClientOptions& options, const Args& args) {
    ParsedArgs p;
    if (!parseArgs(args, {}, {}, p) || !needPositional(p, 0, "listen without arguments")) return kExitUsage;
    Connection connection;
    int failCode = kExitNoReply;
    if (!connectTo(options, connection, &failCode)) return failCode;
    std::printf("connected to %s:%u, waiting for frames\n", options.host.c_str(), options.port);
    // Flushed because listenOn waits for frames, and the connect message should appear before that
    // wait.
    std::fflush(stdout);
    return listenOn(connection);
}

}  // namespace karstell::tools
