// The server log: every subsystem reports through LogLine (time-stamped) and LogInfo
// ("*Info* : "). Lines are kept in a window buffer of about 1000 lines that the main window
// shows; the buffer is appended to SERVER_LOG.TXT (Windows-1252, CR LF) when it grows past
// 1000 lines and at shutdown. Logging itself never touches the disk.
#pragma once

#include "base/clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <deque>

namespace karstell {

class ServerLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kWindowLimit = 1000;

    explicit ServerLog(const Clock& clock, QObject* parent = nullptr);

    // Directory of SERVER_LOG.TXT; empty = no file (lines are only kept in the window).
    void setLogDirectory(const QString& dir);
    QString logFilePath() const;
    // Headless: also print every line on this stream when it is added.
    void setEcho(std::FILE* stream) { echo_ = stream; }
    // SERVER_LOG.TXT is renamed to SERVER_LOG.1.TXT (the older ones moving up to
    // SERVER_LOG.5.TXT, the oldest dropped) before a flush would take it above this size;
    // 0 = never.
    void setRotateSize(qint64 bytes) { rotateBytes_ = bytes; }
    static constexpr int kKeptLogFiles = 5;
    static constexpr int kFloodLines = 5;
    static constexpr int kFloodSeconds = 10;
    // How long a count of suppressed lines may wait for its line (milliseconds).
    void setRepeatReportDelay(int ms) { repeatTimer_.setInterval(ms); }

    // Only floods are collapsed: a line equal to the one before (time stamp aside) is
    // written as it comes while fewer than kFloodLines equal lines were written in the last
    // kFloodSeconds; beyond that it is only counted, and "... (n mal wiederholt)" is written
    // at the latest the report delay after the first line counted (or before the next
    // different line, or the next flush).
    void LogLine(const QString& text);
    void LogInfo(const QString& text);
    // Same as LogLine; used for the last line at shutdown and for quick stop.
    void LogLineFinal(const QString& text) { LogLine(text); }
    // Appends the window lines to SERVER_LOG.TXT and clears the window (also when writing
    // fails: those lines are then lost, as the log must never stop the server).
    void FlushLog();

    const QStringList& windowLines() const { return window_; }

    // Every line ever added in this run, for tests and diagnostics (not persisted).
    // Only filled when history is switched on.
    void keepHistory(bool on) { keepHistory_ = on; }
    const QStringList& history() const { return history_; }
    bool contains(const QString& fragment) const;

signals:
    // One signal per window line (a text with CR LF gives several).
    void lineAdded(const QString& line);
    void windowCleared();

private:
    void add(const QString& text, bool info);
    void addLines(const QString& prefixed);
    void reportRepeats();
    void rotateIfNeeded(qint64 adding);

    const Clock& clock_;
    QString dir_;
    QStringList window_;
    QStringList history_;
    bool keepHistory_ = false;
    std::FILE* echo_ = nullptr;
    qint64 rotateBytes_ = 0;
    QString lastText_;
    bool lastInfo_ = false;
    int repeats_ = 0;
    // When the last equal lines of the current run were written (at most kFloodLines).
    std::deque<TDateTime> written_;
    QTimer repeatTimer_;
};

}  // namespace karstell
