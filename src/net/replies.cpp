/*
 * Builds reply frames: a header of fixed size followed by the data block, either as one QByteArray
 * or as header and data handed separately to the session. Text fields held as QString are
 * converted to Windows-1252 bytes first and kept in local strings while the header is written. The
 * status reply does not build a fresh header: it copies the header of the request being answered
 * and overwrites status, name, length and checksum.
 */
#include "net/replies.h"

#include "base/cp1252.h"
#include "net/application_header.h"
#include "net/client_session.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace karstell {
namespace {

std::string bytesOf(const QString& text) {
    // One output byte is reserved per UTF-16 unit of the text, and the string is then cut to the
    // byte count that toCp1252 reports.
    std::string out(static_cast<std::size_t>(text.size()), '\0');
    out.resize(static_cast<std::size_t>(toCp1252(QStringView(text), out.data())));
    return out;
}

std::uint8_t* headerPart(QByteArray& frameBytes) { return reinterpret_cast<std::uint8_t*>(frameBytes.data()); }

// The fields straight into the frame (every reply passes here).
void writeReplyHeader(std::uint8_t* h, const RawReplyFields& fields, qsizetype dataSize, double checksum) {
    writeTextField(h, frame::kStartMarker, frame::kStartMarkerText);
    writeTextField(h, frame::kPlant, fields.plant);
    writeTextField(h, frame::kDate, fields.date);
    writeTextField(h, frame::kCommand, fields.command);
    writeTextField(h, frame::kStatus, fields.ok ? "OK" : "NO");
    writeTextField(h, frame::kLength, formatDataLength(dataSize));
    writeTextField(h, frame::kName, fields.name);
    writeChecksum(h, checksum);
    writeTextField(h, frame::kEndMarker, frame::kEndMarkerText);
}

// The text fields in Windows-1252, kept alive by the caller's `date` and `name`.
RawReplyFields rawFields(const ReplyFields& fields, std::string& date, std::string& name) {
    date = bytesOf(fields.date);
    name = bytesOf(fields.name);
    // The views for date and name point into the caller's strings, and those for plant and command
    // point into `fields`. All of them must outlive every use of the result, which is why each
    // caller keeps `date` and `name` as locals.
    return RawReplyFields{fields.plant, date, fields.command, fields.ok, name};
}

}  // namespace

QByteArray buildReply(const ReplyFields& fields, QByteArrayView data, double checksum) {
    QByteArray out(static_cast<qsizetype>(frame::kHeaderSize) + data.size(), Qt::Uninitialized);
    std::string date, name;
    // The header is written over the uninitialized start of `out`. The data follow at kHeaderSize,
    // and the copy is skipped for an empty block.
    writeReplyHeader(headerPart(out), rawFields(fields, date, name), data.size(), checksum);
    if (!data.isEmpty())
        std::memcpy(out.data() + frame::kHeaderSize, data.data(), static_cast<std::size_t>(data.size()));
    return out;
}

void sendReply(ClientSession& client, const ReplyFields& fields, QByteArrayView data, double checksum) {
    std::string date, name;
    sendReply(client, rawFields(fields, date, name), data, checksum);
}

void sendReply(ClientSession& client, const RawReplyFields& fields, QByteArrayView data, double checksum) {
    // The header lives on the stack, and sendParts gets it and the caller's data as two views.
    std::array<std::uint8_t, frame::kHeaderSize> header;
    writeReplyHeader(header.data(), fields, data.size(), checksum);
    client.sendParts(QByteArrayView(header.data(), static_cast<qsizetype>(header.size())), data);
}

QByteArray buildReply(const ReplyFields& fields, QByteArrayView data) {
    return buildReply(
        fields, data,
        byteSum(reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())));
}

void SendStatusReply(ClientSession& client, bool ok, const QByteArray& data, std::int32_t count) {
    // Example: with 10 data bytes and a count of 50, the count becomes 10 if the status limit is
    // at least 10. A negative count becomes 0, so only the echoed header goes out.
    count = std::clamp<std::int32_t>(
        count, 0, std::min<std::int32_t>(frame::kMaxStatusReplyData, static_cast<std::int32_t>(data.size())));
    QByteArray out(static_cast<qsizetype>(frame::kHeaderSize) + count, Qt::Uninitialized);
    std::uint8_t* h = headerPart(out);
    // Marker, plant, date, command, name and end marker of the request are echoed.
    std::memcpy(h, client.Frame.header().data(), frame::kHeaderSize);
    writeTextField(h, frame::kStatus, ok ? "OK" : "NO");
    writeTextField(h, frame::kName, ok ? "OK" : "Fehler");
    writeTextField(h, frame::kLength, formatDataLength(count));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    // The checksum covers only the `count` bytes actually sent, not the whole of `data`.
    writeChecksum(h, byteSum(bytes, static_cast<std::size_t>(count)));
    if (count > 0) std::memcpy(out.data() + frame::kHeaderSize, bytes, static_cast<std::size_t>(count));
    client.send(out);
}

}  // namespace karstell
