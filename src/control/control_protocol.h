// The line protocol of the local administration channel (karstell-admin): one JSON object
// per line in both directions, UTF-8, "\n" terminated.
//
// Request:  {"command": "<name>", ...arguments of the command}
// Replies:  zero or more events {"event": "progress", "percent": 0..100} or
//           {"event": "message", "text": ...}, then exactly one
//           {"event": "result", "ok": bool, "error": text, "question": text, ...}
// "error" is set when the command was refused or failed; "question" when it stopped at a
// question that would change data and was not confirmed ("yes": true in the request).
// "log" with "follow": true goes on after its result with {"event": "line", "text": ...}
// for every line the server log adds, until the client closes the connection.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace karstell {

namespace control {
// A line longer than this is no request: the connection is answered with an error and closed.
inline constexpr qsizetype kMaxLineBytes = 64 * 1024;
// karstell-admin reads its own server's replies: a result may carry a long protocol (a
// recalculation over decades lists every value it wrote), so the bound there is far wider.
inline constexpr qsizetype kMaxReplyLineBytes = 512 * 1024 * 1024;
}  // namespace control

// Collects bytes from the socket and hands out complete lines (without "\n", a trailing
// "\r" dropped). Once a line grows beyond the bound (kMaxLineBytes unless given) without its
// end, overflowed() is set and nothing more is taken. Each byte is looked at once, however many
// pieces a long line arrives in.
class LineReader {
public:
    explicit LineReader(qsizetype maxLineBytes = control::kMaxLineBytes) : maxLineBytes_(maxLineBytes) {}
    void append(const QByteArray& bytes);
    std::optional<QByteArray> nextLine();
    bool overflowed() const { return overflowed_; }
    bool empty() const { return buffer_.isEmpty(); }

private:
    qsizetype maxLineBytes_;
    QByteArray buffer_;
    qsizetype scanned_ = 0;  // bytes of buffer_ known to hold no "\n"
    bool overflowed_ = false;
};

// A request line as a JSON object with a non-empty string "command", or the error text.
struct ParsedRequest {
    QJsonObject request;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
ParsedRequest parseRequestLine(const QByteArray& line);

// One object as a protocol line (compact JSON and "\n").
QByteArray encodeLine(const QJsonObject& object);

// The reply events.
QJsonObject progressEvent(int percent);
QJsonObject messageEvent(const QString& text);
QJsonObject lineEvent(const QString& text);
QJsonObject resultOk(QJsonObject data = {});
QJsonObject resultError(const QString& error);
QJsonObject resultQuestion(const QString& question);

}  // namespace karstell
