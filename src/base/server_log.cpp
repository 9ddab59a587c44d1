/*
 * Collects log lines in a window buffer, collapses floods of equal lines into a count, and appends
 * the window to SERVER_LOG.TXT once it passes kWindowLimit or when FlushLog is called. LogLine and
 * LogInfo both go through add, which decides whether a line is written or only counted. addLines
 * splits on line breaks and feeds the window, the history, the echo stream and lineAdded. A
 * single-shot timer writes a pending count when the report delay runs out. FlushLog writes that
 * count first, rotates the numbered files if the append would pass the size limit, then clears the
 * window.
 */
#include "base/server_log.h"

#include "base/cp1252.h"
#include "base/file_util.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace karstell {

ServerLog::ServerLog(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    // Single shot: one delayed report per counted run, started by the first suppressed line.
    repeatTimer_.setSingleShot(true);
    repeatTimer_.setInterval(1000);
    connect(&repeatTimer_, &QTimer::timeout, this, &ServerLog::reportRepeats);
}

void ServerLog::setLogDirectory(const QString& dir) { dir_ = dir; }

QString ServerLog::logFilePath() const {
    return dir_.isEmpty() ? QString() : joinPath(dir_, QStringLiteral("SERVER_LOG.TXT"));
}

void ServerLog::LogLine(const QString& text) { add(text, false); }

void ServerLog::LogInfo(const QString& text) { add(text, true); }

void ServerLog::add(const QString& text, bool info) {
    const TDateTime now = clock_.now();
    if (text == lastText_ && info == lastInfo_ && !text.isEmpty()) {
        // A workstation or a stuck delivery that causes the same line again and again must
        // not bury everything else in the log; a line that only comes back now and then is
        // written every time, so the operator sees that it goes on.
        const auto age = [now](TDateTime at) { return std::llround((now - at) * 86400000.0); };
        while (!written_.empty() && age(written_.front()) >= kFloodSeconds * 1000LL) written_.pop_front();
        // written_ keeps only the times of equal lines written in the last kFloodSeconds. With 5
        // lines and 10 seconds, the sixth equal line within 10 seconds is only counted. The timer
        // starts at the first counted line, so the delay runs from it.
        if (written_.size() >= static_cast<std::size_t>(kFloodLines)) {
            ++repeats_;
            if (!repeatTimer_.isActive()) repeatTimer_.start();
            return;
        }
    } else {
        // A different text, or the same text as the other kind, ends the run: the times are
        // forgotten and this becomes the line to compare against.
        written_.clear();
        lastText_ = text;
        lastInfo_ = info;
    }
    // A count still open belongs before the line that follows it.
    reportRepeats();
    written_.push_back(now);
    if (info) {
        addLines(QStringLiteral("*Info* : ") + text);
    } else {
        // In this pattern, mm right after hh is read as minutes, so the stamp holds year, month,
        // day, hour, minute and second.
        addLines(formatDateTime(QStringLiteral("yyyy.mm.dd, hh:mm:ss > "), now) + text);
    }
}

void ServerLog::reportRepeats() {
    repeatTimer_.stop();
    if (repeats_ == 0) return;
    const int n = repeats_;
    repeats_ = 0;
    addLines(formatDateTime(QStringLiteral("yyyy.mm.dd, hh:mm:ss > "), clock_.now()) + QStringLiteral("... (") +
             QString::number(n) + QStringLiteral(" mal wiederholt)"));
}

void ServerLog::addLines(const QString& prefixed) {
    // The check runs before the new lines are added, so the window can briefly hold a few more
    // than kWindowLimit lines.
    if (window_.size() > kWindowLimit) FlushLog();
    QStringList parts;
    if (!prefixed.contains(u'\r') && !prefixed.contains(u'\n')) {
        parts.append(prefixed);
    } else {
        QString normalized = prefixed;
        // CR LF becomes one LF first, so it does not split into an empty extra line.
        normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalized.replace('\r', '\n');
        parts = normalized.split('\n');
    }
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

void ServerLog::rotateIfNeeded(qint64 adding) {
    const QString path = logFilePath();
    if (rotateBytes_ <= 0 || path.isEmpty()) return;
    const QFileInfo current(path);
    if (!current.exists() || current.size() + adding <= rotateBytes_) return;
    const auto numbered = [this](int n) {
        return joinPath(dir_, QStringLiteral("SERVER_LOG.") + QString::number(n) + QStringLiteral(".TXT"));
    };
    // Shifting from the top down frees each target name: the last kept file is removed, each file
    // moves up one number, and the current file becomes number 1.
    QFile::remove(numbered(kKeptLogFiles));
    for (int n = kKeptLogFiles - 1; n >= 1; --n) {
        if (QFileInfo::exists(numbered(n))) QFile::rename(numbered(n), numbered(n + 1));
    }
    QFile::rename(path, numbered(1));
}

void ServerLog::FlushLog() {
    reportRepeats();
    // The next equal line starts a new count in the new part of the file.
    lastText_.clear();
    written_.clear();
    if (window_.isEmpty()) return;
    const QString path = logFilePath();
    if (!path.isEmpty()) {
        QByteArray bytes;
        for (const QString& line : window_) {
            // Lines are stored as Windows-1252 with CR LF. Rotation is checked against this byte
            // count, so it happens before the append would pass the limit.
            bytes += toCp1252(line);
            bytes += "\r\n";
        }
        rotateIfNeeded(bytes.size());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            file.write(bytes);
            file.close();
        }
    }
    // The window is cleared even when the file could not be opened, so those lines are dropped
    // rather than kept.
    window_.clear();
    emit windowCleared();
}

bool ServerLog::contains(const QString& fragment) const {
    for (const QString& line : history_) {
        if (line.contains(fragment)) return true;
    }
    return false;
}

}  // namespace karstell
