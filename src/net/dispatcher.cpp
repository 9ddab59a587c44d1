/*
 * Maps each complete request to its handler. The constructor copies the fixed command table into
 * rows with empty handlers, and setHandler fills them in. CliSocketDataComplete decodes the header
 * held in the connection's FrameAssembler and converts the text fields and the date. It then takes
 * the first matching row, applies the login rule and calls the handler. Rows never change order,
 * so matching always follows the table order.
 */
#include "net/dispatcher.h"

#include "base/cp1252.h"
#include "base/log_text.h"
#include "base/server_context.h"
#include "net/client_session.h"
#include "net/replies.h"

#include <exception>

namespace karstell {
namespace {

// Matching order of the command codes. A family row ("C*") matches every code beginning
// with its letter; "RX" therefore has to come before "R*".
constexpr std::string_view kCommandTable[] = {
    "DW", "DZ", "WM", "WB", "WX", "WJ",  // writing
    "DR", "HR", "RX", "C*", "R*", "DI",  // reading
    "DE", "DK",                          // transfer requests
    "PP",                                // login
};

// Codes that change data or start the companion programs: refused on connections without
// a login while the server requires one.
constexpr std::string_view kLoginRequiredCodes[] = {"DW", "DZ", "WM", "WB", "WX", "WJ", "DE", "DK"};

// Compared with the matched row's code, not with the request's code. The family rows are not
// listed, so "CA" or "RX" is never refused here.
bool needsLogin(std::string_view row) {
    for (std::string_view code : kLoginRequiredCodes) {
        if (code == row) return true;
    }
    return false;
}

// "C*" matches "CA" and "CX" but not an empty command. Every other row matches only its exact
// code.
bool rowMatches(std::string_view row, std::string_view command) {
    if (row.size() == 2 && row[1] == '*') return !command.empty() && command.front() == row.front();
    return row == command;
}

}  // namespace

bool VerifyDataChecksum(ClientSession& client) {
    const FrameAssembler& frame = client.Frame;
    // The sum covers expectedLength bytes of the buffer and stays in the session. The expected
    // checksum comes from the received header.
    client.ChecksumSum = byteSum(frame.data(), static_cast<std::size_t>(frame.expectedLength()));
    return checksumAccepted(client.ChecksumSum, readChecksum(frame.header().data()));
}

bool parseRequestDate(const QString& text, bool englishDates, TDateTime& out) {
    if (!englishDates) return tryParseDate(text, out);
    // Reorders by position: "MM.DD.YYYY" becomes "DD.MM.YYYY" from characters 3-4, 0-1 and 6-9.
    // Text of any other shape is cut the same way and left to tryParseDate.
    const QString reordered = text.mid(3, 2) + QChar('.') + text.mid(0, 2) + QChar('.') + text.mid(6, 4);
    return tryParseDate(reordered, out);
}

Dispatcher::Dispatcher(ServerContext& ctx) : ctx_(ctx) {
    for (std::string_view code : kCommandTable) rows_.push_back({code, nullptr});
}

// Only replaces the handler of an existing row, and a second call overwrites the first. No row can
// be added.
bool Dispatcher::setHandler(std::string_view code, CommandHandler handler) {
    for (Row& row : rows_) {
        if (row.code == code) {
            row.handler = std::move(handler);
            return true;
        }
    }
    return false;
}

bool Dispatcher::hasHandler(std::string_view code) const {
    for (const Row& row : rows_) {
        if (row.code == code) return static_cast<bool>(row.handler);
    }
    return false;
}

const Dispatcher::Row* Dispatcher::match(std::string_view command) const {
    for (const Row& row : rows_) {
        if (rowMatches(row.code, command)) return &row;
    }
    return nullptr;
}

void Dispatcher::CliSocketDataComplete(ClientSession& client) {
    try {
        const FrameAssembler& frame = client.Frame;
        // The request points into the connection's FrameAssembler, and the next feed overwrites
        // that data. A handler must therefore not keep these references after it returns.
        Request request{.client = client, .headerBytes = frame.header(), .header = decodeHeader(frame.header().data())};
        request.plant = fromCp1252(request.header.plant);
        request.command = fromCp1252(request.header.command);
        request.dateText = fromCp1252(request.header.date);
        request.name = fromCp1252(request.header.name);
        request.data = frame.data();
        request.length = frame.expectedLength();
        request.dateValid = parseRequestDate(request.dateText, ctx_.config.englishDates, request.date);
        if (!request.dateValid) {
            ctx_.log.LogLine(QStringLiteral("Fehler : Datum ") + logSafe(request.dateText) +
                             QStringLiteral(" kann nicht konvertiert werden."));
            // An unreadable date does not stop the request, which goes on with the current time.
            request.date = ctx_.clock.now();
        }

        const Row* row = match(request.header.command);
        if (row == nullptr || !row->handler) {
            ctx_.log.LogLine(QStringLiteral("Unbekannter Befehl !"));
            return;
        }
        if (ctx_.config.loginRequired && !client.LoggedIn && needsLogin(row->code)) {
            ctx_.log.LogLine(QStringLiteral("Befehl ") + logSafe(request.command) +
                             QStringLiteral(" abgewiesen : PC ") + client.peerAddr() + '/' + client.peerPort() +
                             QStringLiteral(" ist nicht angemeldet !"));
            // The refused workstation still gets a negative status reply, so it does not wait for
            // an answer.
            SendStatusReply(client, false, QByteArray(), 0);
            return;
        }
        row->handler(ctx_, request);
    } catch (...) {
        ctx_.log.LogLine(QStringLiteral("Error in CliSocketDataComplete !"));
    }
}

}  // namespace karstell
