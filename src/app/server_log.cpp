/*
 * Collects log lines in memory and later appends them to SERVER_LOG.TXT in Windows-1252. Every
 * message is split at its line breaks, and each part is echoed, kept in the history when enabled,
 * and announced through lineAdded. LogLine prefixes a timestamp taken from the injected clock, and
 * LogInfo prefixes an info marker; both go through add. FlushLog writes the window and then clears
 * it, either on request or once the window grows past its limit.
 */
#include "app/server_log.h"

#include "base/cp1252.h"
#include "base/file_util.h"

#include <QFile>

namespace karstell {

ServerLog::ServerLog(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void ServerLog::setLogDirectory(const QString& dir) { dir_ = dir; }

QString ServerLog::logFilePath() const {
    // Without a log directory the path is empty, so FlushLog clears the window without writing it
    // anywhere.
    return dir_.isEmpty() ? QString() : joinPath(dir_, QStringLiteral("SERVER_LOG.TXT"));
}

void ServerLog::LogLine(const QString& text) {
    add(formatDateTime(QStringLiteral("yyyy.mm.dd, hh:mm:ss > "), clock_.now()) + text);
}

void ServerLog::LogInfo(const QString& text) { add(QStringLiteral("*Info* : ") + text); }

void ServerLog::add(const QString& prefixed) {
    // The window is flushed before the new message is appended, which keeps it near the limit; one
    // message of many lines may still go beyond it.
    if (window_.size() > kWindowLimit) FlushLog();
    QString normalized = prefixed;
    // CRLF is replaced first so that it counts as one break; otherwise the following step would
    // turn it into two breaks and add an empty line.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace('\r', '\n');
    const QStringList parts = normalized.split('\n');
    for (const QString& part : parts) {
        window_.append(part);
        if (keepHistory_) history_.append(part);
        if (echo_) {
            const QByteArray utf8 = part.toUtf8();
            std::fwrite(utf8.constData(), 1, static_cast<std::size_t>(utf8.size()), echo_);
            std::fputc('\n', echo_);
            std::fflush(echo_);
        }
        emit lineAdded(part);
    }
}

void ServerLog::FlushLog() {
    if (window_.isEmpty()) return;
    const QString path = logFilePath();
    if (!path.isEmpty()) {
        QByteArray bytes;
        for (const QString& line : window_) {
            bytes += toCp1252(line);
            bytes += "\r\n";
        }
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(bytes);
            file.close();
        }
    }
    window_.clear();
    emit windowCleared();
}

bool ServerLog::contains(const QString& fragment) const {
    // Only the history is searched, so when keepHistory_ is off this always returns false.
    for (const QString& line : history_) {
        if (line.contains(fragment)) return true;
    }
    return false;
}

}  // namespace karstell
