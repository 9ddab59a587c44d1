/*
 * Splits the socket's bytes into bounded lines, checks each as a request object, and builds the
 * reply events that go back one per line.
 */
#include "control/control_protocol.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace karstell {

void LineReader::append(const QByteArray& bytes) {
    if (overflowed_) return;
    buffer_.append(bytes);
    // The search starts at scanned_, so bytes already known to hold no "\n" are not read again; on
    // a hit, scanned_ stops on the newline.
    const qsizetype end = buffer_.indexOf('\n', scanned_);
    scanned_ = end < 0 ? buffer_.size() : end;
    // With the default bound, 70000 bytes without a newline put scanned_ at 70000, above 65536,
    // and the reader gives up.
    if (scanned_ > maxLineBytes_) {
        overflowed_ = true;
        buffer_.clear();
        scanned_ = 0;
    }
}

std::optional<QByteArray> LineReader::nextLine() {
    const qsizetype end = buffer_.indexOf('\n', scanned_);
    if (end < 0) {
        scanned_ = buffer_.size();
        return std::nullopt;
    }
    QByteArray line = buffer_.left(end);
    buffer_.remove(0, end + 1);
    // The rest of the buffer has not been searched yet, so the scan starts again from 0.
    scanned_ = 0;
    if (line.endsWith('\r')) line.chop(1);
    // append measures only up to the first newline, so a later line in the same buffer is checked
    // here.
    if (line.size() > maxLineBytes_) {
        overflowed_ = true;
        buffer_.clear();
        return std::nullopt;
    }
    return line;
}

ParsedRequest parseRequestLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError)
        return {{}, QStringLiteral("Ungültige Anfrage (kein JSON): ") + error.errorString()};
    if (!doc.isObject()) return {{}, QStringLiteral("Ungültige Anfrage (kein JSON-Objekt)")};
    const QJsonObject object = doc.object();
    const QJsonValue command = object.value(QStringLiteral("command"));
    if (!command.isString() || command.toString().isEmpty())
        return {{}, QStringLiteral("Ungültige Anfrage (kein Kommando)")};
    return {object, QString()};
}

QByteArray encodeLine(const QJsonObject& object) {
    // Compact JSON escapes newlines inside strings, so the appended "\n" is the only line end.
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    return line;
}

QJsonObject progressEvent(int percent) {
    return {{QStringLiteral("event"), QStringLiteral("progress")}, {QStringLiteral("percent"), percent}};
}

QJsonObject messageEvent(const QString& text) {
    return {{QStringLiteral("event"), QStringLiteral("message")}, {QStringLiteral("text"), text}};
}

QJsonObject lineEvent(const QString& text) {
    return {{QStringLiteral("event"), QStringLiteral("line")}, {QStringLiteral("text"), text}};
}

QJsonObject resultOk(QJsonObject data) {
    data.insert(QStringLiteral("event"), QStringLiteral("result"));
    data.insert(QStringLiteral("ok"), true);
    return data;
}

QJsonObject resultError(const QString& error) {
    return {{QStringLiteral("event"), QStringLiteral("result")},
            {QStringLiteral("ok"), false},
            {QStringLiteral("error"), error}};
}

QJsonObject resultQuestion(const QString& question) {
    return {{QStringLiteral("event"), QStringLiteral("result")},
            {QStringLiteral("ok"), false},
            {QStringLiteral("question"), question},
            {QStringLiteral("error"), question}};
}

}  // namespace karstell
