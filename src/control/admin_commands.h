// The commands of karstell-admin as the server runs them: each takes the request object of
// the line protocol (control_protocol.h) and returns the result event; long runs report
// progress and messages through the emitter while they run. The work is done by the same
// widget-free code the dialogs call; questions are answered by the request's "yes" (see
// AdminUi).
//
// Quick commands (status, log, users, stop, ...) are answered at once and never let events
// through. The others are jobs (jobKind()): the channel hands them to the JobRunner, which
// starts them from the event loop, one at a time; those that change plant data hold the
// data-management flag meanwhile. A job asked for while the slot is taken (another job, or
// a dialog holding the flag) gets busyReply(): "Datenverwaltung ist bereits aktiv !" and what
// runs, at once.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace karstell {

class Acquisition;
class ParameterTable;
class ServerContext;
class TcpServer;
class UserStore;
struct PlantTable;

// The answer of a job that a close ended after its current day, or that the waiting close
// kept from starting.
inline const QString kJobStoppedByClose = QStringLiteral("Abgebrochen : der Server wird beendet.");

struct AdminDeps {
    ServerContext& ctx;
    PlantTable& plants;
    ParameterTable& params;
    UserStore& users;
    TcpServer& tcp;
    Acquisition& acquisition;
    // What the "Online-Daten" button does (ServerApp owns the timer it restarts).
    std::function<void()> restartAcquisition;
    // Ends the server: as a stop signal does (countdown while workstations are connected),
    // or at once.
    std::function<void(bool now)> stop;
};

class AdminCommands {
public:
    using Emit = std::function<void(const QJsonObject& event)>;
    static constexpr int kLogLinesKept = 1000;

    explicit AdminCommands(AdminDeps deps);

    // What runs as a job: its names and whether it holds the data-management flag.
    struct JobKind {
        QString title;  // "Neuberechnung"
        bool holdsDataManagement = true;
    };
    // The job a command is, or nullopt for a quick command (and for an unknown one).
    static std::optional<JobKind> jobKind(const QString& command);

    // Runs one request at once; never throws. A job run this way takes the slot itself and
    // is refused while it is taken (busyReply()); for callers outside a socket delivery.
    QJsonObject run(const QJsonObject& request, const Emit& report);
    // Runs a job whose slot the caller holds (the JobRunner's work); never throws.
    QJsonObject runJob(const QJsonObject& request, const Emit& report);
    // The answer to a job asked for while the slot is taken: the refusal with what holds
    // the slot ("busy": command, title, plant, percent). Logs the refusal.
    QJsonObject busyReply(const QString& command);
    // What holds the job slot, for "status" and the busy answer; empty while nothing does.
    QJsonObject runningJob() const;

    // The recent log lines for "log" (the channel feeds every line the log adds).
    void addLogLine(const QString& line);

private:
    QJsonObject guarded(const QJsonObject& request, const Emit& report,
                        QJsonObject (AdminCommands::*body)(const QJsonObject&, const Emit&));
    QJsonObject dispatch(const QJsonObject& request, const Emit& report);
    QJsonObject dispatchJob(const QJsonObject& request, const Emit& report);
    QJsonObject status();
    QJsonObject broadcast(const QJsonObject& request);
    QJsonObject acquisitionRestart();
    QJsonObject backupNow();
    QJsonObject log(const QJsonObject& request);
    QJsonObject stop(const QJsonObject& request);
    QJsonObject limitsShow(const QJsonObject& request);
    QJsonObject limitsSet(const QJsonObject& request, const Emit& report);
    QJsonObject plantsList();
    QJsonObject plantsCreate(const QJsonObject& request, const Emit& report);
    QJsonObject plantsRename(const QJsonObject& request, const Emit& report);
    QJsonObject users(const QString& command, const QJsonObject& request, const Emit& report);
    QJsonObject dataLock(const QJsonObject& request, bool unlocking, const Emit& report);
    QJsonObject recalc(const QJsonObject& request, const Emit& report);
    QJsonObject backup(const QJsonObject& request, const Emit& report);
    QJsonObject restore(const QJsonObject& request, const Emit& report);
    QJsonObject importFile(const QJsonObject& request, const Emit& report);

    AdminDeps deps_;
    double startedAt_;  // TDateTime of the channel's start, for the uptime
    std::deque<QString> logLines_;
};

}  // namespace karstell
