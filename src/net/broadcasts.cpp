/*
 * Sends frames the server starts itself to connected sessions. buildPushedFrame turns a text into
 * one reply frame with a fixed plant and command and the kind's name, and push sends that same
 * frame to each session a filter accepts and counts them. General broadcasts reach everyone but
 * refuse the record kind, which needs a plant and a day; record notices and change notices go only
 * to sessions whose last plant and date match, change notices skipping the writing session. A text
 * too long for a status reply is logged, sends nothing and gives -1.
 */
#include "net/broadcasts.h"

#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/server_context.h"
#include "net/client_session.h"
#include "net/frame_format.h"
#include "net/replies.h"

namespace karstell {
namespace {

const std::string kPushPlant = "@_ANL0";
const std::string kPushCommand = "XX";

void logTooLong(ServerContext& ctx, qsizetype bytes) {
    ctx.log.LogLine(QStringLiteral("Rundruf nicht gesendet : ") + QString::number(bytes) +
                    QStringLiteral(" Bytes (max. ") + QString::number(frame::kMaxStatusReplyData) +
                    QStringLiteral(" Bytes) !"));
}

// Builds the frame once and hands it to every session the filter accepts.
template <typename Accept>
int push(ServerContext& ctx, const SessionList& sessions, const QString& text, int kind, Accept accept) {
    // The limit is checked on the Windows-1252 bytes that would be sent, so the logged size is the
    // one that was too long.
    const auto bytes = buildPushedFrame(text, kind, ctx.clock.today());
    if (!bytes) {
        logTooLong(ctx, toCp1252(text).size());
        return -1;
    }
    int sent = 0;
    for (ClientSession* session : sessions) {
        // Null entries are skipped; the count covers only sessions actually sent to.
        if (session == nullptr || !accept(*session)) continue;
        session->send(*bytes);
        ++sent;
    }
    return sent;
}

// The plant a connection last worked on, as a number (-1 when it never read a plant).
int lastPlant(const ClientSession& session) { return plantNumberFromDirName(session.ClientPlant); }

}  // namespace

// An unknown kind gives an empty name, which buildPushedFrame still puts into the frame.
QString broadcastKindName(int kind) {
    switch (kind) {
        case kBroadcastAktu:
            return QStringLiteral("AKTU");
        case kBroadcastUser:
            return QStringLiteral("USER");
        case kBroadcastDate:
            return QStringLiteral("DATE");
        default:
            return QString();
    }
}

std::optional<QByteArray> buildPushedFrame(const QString& text, int kind, TDateTime today) {
    const QByteArray data = toCp1252(text);
    if (data.size() > frame::kMaxStatusReplyData) return std::nullopt;
    const ReplyFields fields{kPushPlant, formatDate(today), kPushCommand, true, broadcastKindName(kind)};
    return buildReply(fields, data);
}

int SendBroadcast(ServerContext& ctx, const SessionList& sessions, const QString& text, int kind) {
    if (kind == kBroadcastAktu) {
        // Without the day there is no telling who shows the record; nobody gets a guess.
        ctx.log.LogLine(QStringLiteral("Rundruf AKTU ohne Datum wird nicht gesendet : ") + text);
        return 0;
    }
    return push(ctx, sessions, text, kind, [](const ClientSession&) { return true; });
}

int SendRecordNotice(ServerContext& ctx, const SessionList& sessions, const QString& text, int plant, TDateTime day) {
    // The time of day is cut off, so the session's ClientDate must equal the bare day.
    const TDateTime wanted = dateOnly(day);
    return push(ctx, sessions, text, kBroadcastAktu,
                [&](const ClientSession& s) { return lastPlant(s) == plant && s.ClientDate == wanted; });
}

QString recordChangedText() {
    return QStringLiteral(
        "Der Datensatz wurde von einem anderen Benutzer geändert !\r\n"
        "                 Bitte lesen Sie den Datensatz neu ein.");
}

int NotifyRecordChanged(ServerContext& ctx, const SessionList& sessions, const ClientSession& writer, int plant,
                        TDateTime day, int kind) {
    // Any kind other than the record kind is pushed as plain text.
    const int pushedKind = kind == kBroadcastAktu ? kBroadcastAktu : kBroadcastText;
    const TDateTime wanted = dateOnly(day);
    return push(ctx, sessions, recordChangedText(), pushedKind, [&](const ClientSession& s) {
        // The writer is recognised by address, so its own connection is never told of its own
        // change.
        return &s != &writer && lastPlant(s) == plant && s.ClientDate == wanted;
    });
}

void SendMaintenanceNotice(ServerContext& ctx) {
    // Nothing is sent when no client is connected.
    if (ctx.connectedClients() > 0) {
        ctx.sendBroadcast(QStringLiteral("Wartungsarbeiten. Tagebuch bitte beenden !"), kBroadcastText);
    }
}

}  // namespace karstell
