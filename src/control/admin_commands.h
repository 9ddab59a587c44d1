// The commands of karstell-admin as the server runs them: each takes the request object of
// the line protocol (control_protocol.h) and returns the result event; long runs report
// progress and messages through the emitter while they run. The work is done by the same
// widget-free code the dialogs call; questions are answered by the request's "yes" (see
// AdminUi).
//
// Operations that change plant data hold the data-management flag while they run and are
// refused with "Datenverwaltung ist bereits aktiv !" while a dialog or another command holds
// it.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

namespace karstell {

class Acquisition;
class ParameterTable;
class ServerContext;
class TcpServer;
class UserStore;
struct PlantTable;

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

    // Runs one request; never throws.
    QJsonObject run(const QJsonObject& request, const Emit& report);

    // The recent log lines for "log" (the channel feeds every line the log adds).
    void addLogLine(const QString& line);

private:
    QJsonObject dispatch(const QJsonObject& request, const Emit& report);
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
