// Executes a complete request: CliSocketDataComplete reads the header, parses its date and
// hands the request to the handler of its command code. The codes are matched in a fixed
// order (exact codes and the "C"/"R" families), first match wins; a code whose handler is
// not registered is logged as "Unbekannter Befehl !" and gets no reply.
//
// While [TCP/IP] AnmeldungErforderlich is on, the dispatcher itself refuses the writing
// codes ("DW", "DZ", "WM", "WB", "WX", "WJ") and the transfer requests ("DE", "DK") of a
// connection without a successful "PP" login: one log line and a "NO" status reply; the
// handler is not called. Handlers installed for these codes need no check of their own.
//
// Each command module registers its handlers once at start (registerReadingCommands, ...).
// Handlers run to completion on the event-loop thread and report errors as log lines and
// replies; anything they throw is caught here.
#pragma once

#include "base/tdatetime.h"
#include "net/application_header.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace karstell {

class ServerContext;
class ClientSession;

// One request as the handlers see it.
struct Request {
    ClientSession& client;
    // The 93 header bytes as received (replies that echo the header copy them).
    const HeaderBytes& headerBytes;
    ApplicationHeader header;
    // Text fields converted from Windows-1252.
    QString plant{};
    QString command{};
    QString dateText{};
    QString name{};
    // The header date; the current date and time when it could not be converted
    // (dateValid false).
    TDateTime date = 0.0;
    bool dateValid = false;
    // The data block (length bytes).
    const std::uint8_t* data = nullptr;
    std::int32_t length = 0;
};

using CommandHandler = std::function<void(ServerContext&, const Request&)>;

class Dispatcher {
public:
    explicit Dispatcher(ServerContext& ctx);

    // Installs the handler of one row of the command table. `code` is a two-letter code or
    // a family "C*" / "R*". Returns false for a code the table does not know.
    bool setHandler(std::string_view code, CommandHandler handler);
    bool hasHandler(std::string_view code) const;

    // Runs the request held in the connection's receive state. The connection is in the
    // header phase already.
    void CliSocketDataComplete(ClientSession& client);

private:
    struct Row {
        std::string_view code;
        CommandHandler handler;
    };
    const Row* match(std::string_view command) const;

    ServerContext& ctx_;
    std::vector<Row> rows_;
};

// Checks the data block of the request held in the connection's receive state against the
// header's checksum: ChecksumSum := byte sum of the block; accepted within 0.0001.
bool VerifyDataChecksum(ClientSession& client);

// Parses a request's date "dd.mm.yyyy"; in English date mode the string is first reordered
// to month-day-year. Returns false when it is no valid date.
bool parseRequestDate(const QString& text, bool englishDates, TDateTime& out);

}  // namespace karstell
