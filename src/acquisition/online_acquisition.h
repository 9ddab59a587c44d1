// Online acquisition: the values the process-data bridge delivers as "<YYYYMMDD>.TGO" files
// into the online directory of plant k (1..15) are stored into that day's record, the
// plant's formulas are evaluated, the record is written and the workstations showing that
// day are told to re-read it. A warning is raised when no file has been read for a while.
//
// One object per server (ServerApp owns it); it holds the run-time state of the
// acquisition: the warning countdown, the new-process-data notice and the visibility of the
// "Online-Daten" button. The acquisition switch itself is ctx.run.onlineAcquisition.
//
// Timer contract: TimerOnline is stopped while a tick runs. TimerOnlineTimer() and
// btOnlineClick() return whether it is to run on afterwards: true except after a timer
// conflict (the server-busy flag found set inside the file loop), which leaves it stopped.
//
// Between two files the poll lets pending events run (client requests must not wait for a
// whole tick); it holds no file and no record across that point.
#pragma once

#include "base/server_config.h"

#include <QSet>
#include <QString>

#include <array>

#include <cstdint>

namespace karstell {

class DiaryFile;
struct OnlineFileDate;
class ParameterTable;
class ServerContext;

// The warning window as the acquisition sees it (the GUI implements it; headless there is
// none and only the log line remains).
class OnlineWarningView {
public:
    virtual ~OnlineWarningView() = default;
    virtual void showWarning() = 0;
    virtual void closeWarning() = 0;
    virtual bool warningVisible() const = 0;
};

class OnlineAcquisition {
public:
    // Polls without a value file before the warning is raised.
    static constexpr int kWarningCountdown = 11;

    OnlineAcquisition(ServerContext& ctx, ParameterTable& params);
    OnlineAcquisition(const OnlineAcquisition&) = delete;
    OnlineAcquisition& operator=(const OnlineAcquisition&) = delete;

    // The TimerOnline tick: one poll per online directory 1..count, in this order.
    bool TimerOnlineTimer();
    // First activation: deletes a leftover ONLINE.$$$ in directory k and polls it once.
    void startupPoll(int k);
    // The "Online-Daten" button: leftover temporary files deleted, one poll per directory,
    // acquisition switched on.
    bool btOnlineClick();
    // One pass over online directory k (1-based). `timerOn` carries the TimerOnline state
    // through the polls of a tick.
    void poll(int k, bool& timerOn);

    // Set by a process-data transfer request; the next poll that finds a file tells every
    // workstation "Neue OPTRIX-Daten wurden abgerufen." once.
    void setNewProcessDataNotice() { newProcessDataNotice_ = true; }
    bool newProcessDataNotice() const { return newProcessDataNotice_; }

    // The warning window closed: the countdown starts again.
    void warningClosed() { warningCountdown_ = kWarningCountdown; }
    int warningCountdown() const { return warningCountdown_; }
    void setWarningView(OnlineWarningView* view) { view_ = view; }

    // Whether "Online-Daten" is shown: before the first poll it follows the acquisition
    // switch; a poll skipped for data management hides it, every other poll shows it.
    bool buttonVisible() const;

    // Online directory k as configured (empty when k is out of range or unusable).
    QString onlineDirectory(int k) const;

    // The value file taken last from online directory k (1..15) and when; empty before the
    // first one of this run.
    struct TakenFile {
        QString name;
        double at = 0.0;  // TDateTime
    };
    TakenFile lastTaken(int k) const {
        return k >= 1 && k <= kMaxOnlineDirectories ? lastTaken_[static_cast<std::size_t>(k)] : TakenFile{};
    }

    // A value file larger than this is no delivery of the bridge: it is moved aside.
    static constexpr qint64 kMaxValueFileSize = 1024 * 1024;

private:
    // KeepFile: the file stays for a later tick and the poll goes on with the next file.
    enum class Outcome { NextFile, KeepFile, EndPoll, TimerConflict };
    Outcome processFile(int k, const QString& dir, const QString& fileName);
    // Where the day of a value file stands in the diary: found (and read into `file`), a day
    // the diary can never have, or not decidable now (the file waits).
    // Found; Never (a day no diary can have: the file is deleted); DiaryUnreadable (the
    // diary cannot be opened: nothing of this plant can go in now); RecordUnreadable and
    // NotYet (the day's record cannot be read, or the day is tomorrow's: the file waits
    // and the next file is taken); Continuity (the diary's dates are broken before the
    // day: the file is moved aside for the operator).
    enum class DayLookup { Found, Never, DiaryUnreadable, RecordUnreadable, NotYet, Continuity };
    DayLookup findDay(DiaryFile& file, const QString& diaryPath, const OnlineFileDate& date, std::uint16_t& recordNo);
    // What a day that was not found means for the value file (logged).
    Outcome dayNotFound(DayLookup lookup, const QString& source, const QString& diaryPath);
    // Renames the value file to ONLINE.$$$; false (logged) when that cannot be done.
    bool moveToTemp(const QString& source, const QString& temp);
    // The value file (renamed to `temp`), where it came from, and the plant's diary.
    struct FilePaths {
        QString source;
        QString temp;
        QString diary;
    };
    // Reads the values, evaluates the formulas, writes and syncs the day's record, then
    // deletes the temporary file; a failed write puts the file back under its own name.
    Outcome storeValues(int k, const QString& fileName, const FilePaths& paths, DiaryFile& file,
                        std::uint16_t recordNo);
    // A write that failed: the temporary file goes back under its own name.
    void putBack(const QString& temp, const QString& source);
    bool readValueFile(int k, const QString& tempPath, DiaryFile& file);
    void evaluateFormulas(const QString& plantDirName, DiaryFile& file);
    // The first value file of the directory in name order that is not in `skip`.
    QString firstValueFile(const QString& dir, const QSet<QString>& skip = {});
    // Keeps a file whose day cannot be located under "<name>.nicht_uebernommen".
    void moveAside(const QString& source, const QString& why);
    void deleteLeftoverTempFile(int k);
    void trace(const QString& text);
    void stopAcquisition(const QString& text);

    ServerContext& ctx_;
    ParameterTable& params_;
    OnlineWarningView* view_ = nullptr;
    int warningCountdown_ = kWarningCountdown;
    bool newProcessDataNotice_ = false;
    int buttonState_ = -1;  // -1 = not decided by a poll yet, else 0/1
    int activeTicks_ = 0;
    // Entries of the online directories that are no regular files, reported once each.
    QSet<QString> reportedEntries_;
    std::array<TakenFile, kMaxOnlineDirectories + 1> lastTaken_{};
};

}  // namespace karstell
