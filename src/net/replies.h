// Building the frames the server sends: replies with a fresh header, and the status reply
// that echoes the request's header.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace karstell {

class ClientSession;

struct ReplyFields {
    std::string plant;    // raw bytes, usually the request's plant field
    QString date;         // "dd.mm.yyyy"
    std::string command;  // raw bytes, usually the request's command field
    bool ok = false;      // status "OK" / "NO"
    QString name;
};

// The same fields as the bytes that go into the header.
struct RawReplyFields {
    std::string_view plant;
    std::string_view date;
    std::string_view command;
    bool ok = false;
    std::string_view name;
};

// Header (length field from data.size()) followed by the data block.
QByteArray buildReply(const ReplyFields& fields, QByteArrayView data, double checksum);
// The same sent to the client without putting header and data together first.
void sendReply(ClientSession& client, const ReplyFields& fields, QByteArrayView data, double checksum);
void sendReply(ClientSession& client, const RawReplyFields& fields, QByteArrayView data, double checksum);
// Same with the byte-sum checksum of the data.
QByteArray buildReply(const ReplyFields& fields, QByteArrayView data);

// Answers the request held in the connection's receive state: its header is echoed with
// status and name "OK" / "NO" + "Fehler", the length of the data and their byte sum. At most
// frame::kMaxStatusReplyData bytes are sent; `count` is clamped to that and to data.size().
void SendStatusReply(ClientSession& client, bool ok, const QByteArray& data, std::int32_t count);

}  // namespace karstell
