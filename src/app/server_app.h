// ServerApp owns everything the server is made of (configuration, log, context, transport,
// timers) and runs the start sequence, the timers and the shutdown. It has no widgets: the
// main window (GUI) or the headless front end drive it and observe it.
//
// Start:   FormCreate (configuration, single instance, users) -> FormActivate (first
//          time: plant list, diary check, timers, one online poll) -> ServerStart
//          (posted, so it runs after the activation; starts listening).
// Stop:    FormCloseQuery decides (with workstations connected: stop notice and the
//          8-second StopCountdown, whose end emits closeRequested); FormClose writes
//          configuration, users and rights, and
//          flushes the log.
#pragma once

#include "base/clock.h"
#include "base/operator_ui.h"
#include "base/server_config.h"
#include "base/server_context.h"
#include "base/server_log.h"
#include "base/stop_countdown.h"
#include "diary/parameter_table.h"
#include "plants/plant_table.h"
#include "users/user_tables.h"

#include <QLockFile>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace karstell {

class TcpServer;
class Acquisition;

// The calls the start sequence, the timers and the shutdown make into the subsystems.
// Each is optional; installSubsystemHooks() fills those that are built.
struct SubsystemHooks {
    // Creates the base plant directory "@_ANL1" for a new installation.
    std::function<bool(ServerContext&)> createBaseDirectory;
    std::function<void(ServerContext&)> loadUsersAndRights;
    std::function<void(ServerContext&)> saveUsersAndRights;
    std::function<void(ServerContext&)> loadPlantList;
    std::function<void(ServerContext&)> checkAllDiaryFiles;
    // First activation: clean up and poll online directory n (1-based) once.
    std::function<void(ServerContext&, int)> startupOnlinePoll;
    // TimerOnline tick. Returns whether TimerOnline runs on (a timer conflict stops it).
    std::function<bool(ServerContext&)> onlineTimerTick;
    // Timer1 tick: the day-change check.
    std::function<void(ServerContext&)> dayChangeCheck;
};

class ServerApp : public QObject {
    Q_OBJECT
public:
    enum class CreateResult { Ok, SecondInstance, WrongDirectory, BaseDirectoryFailed };
    // Exit code of a headless server that could not bind the workstation port.
    static constexpr int kExitListenFailed = 6;

    // `startDir` is the data base directory (created when missing). `echo` is set for
    // headless runs: log lines are printed there as they are added.
    ServerApp(const QString& startDir, Clock& clock, OperatorUi& ui, QObject* parent = nullptr);
    ~ServerApp() override;

    ServerContext& ctx() { return *ctx_; }
    ServerLog& log() { return log_; }
    ServerConfig& config() { return config_; }
    const ServerConfig& config() const { return config_; }
    TcpServer& tcp() { return *tcp_; }
    SubsystemHooks& hooks() { return hooks_; }
    // The tables of the process.
    UserStore& users() { return users_; }
    ParameterTable& params() { return params_; }
    PlantTable& plants() { return plants_; }
    QTimer& timer1() { return timer1_; }
    QTimer& timerOnline() { return timerOnline_; }
    QTimer& timerImport() { return timerImport_; }
    // Online acquisition and automatic import (state, warning view, import engine).
    Acquisition& acquisition() { return *acquisition_; }
    const Acquisition& acquisition() const { return *acquisition_; }

    // Start sequence.
    CreateResult FormCreate(int commandLineDebugLevel);
    void FormActivate();
    void ServerStart();
    bool serverStarted() const { return ctx_->flags.serverStarted; }

    // Close request; true when the close may proceed. With QuickStop, or when no
    // workstation is connected, at once; otherwise the workstations get the stop notice, the
    // countdown starts and the answer is false (closeRequested follows at its end).
    bool FormCloseQuery();
    StopCountdown& stopCountdown() { return stopCountdown_; }
    // The administration's "stop": the front end is asked to close as for a stop signal
    // (countdown while workstations are connected); `now` closes at once (a countdown under
    // way ends now).
    void requestStop(bool now);
    // Orderly shutdown: configuration, users and rights, last log line, log flush.
    void FormClose();

    // Operator actions (menu entries) that need no window of their own.
    void menuServerPort();
    void menuDebugLevel();
    void menuToggleEnglishDates();
    void menuToggleQuickStop();
    void menuToggleDatacheck();
    void startParameterProgram();
    void menuToggleWeeklyBackup();
    void menuBackupNow();
    void menuBackupDirectory();
    void menuArchiveDirectory();
    // "Rundruf senden": asks for a text and sends it to every workstation.
    void menuBroadcast();
    // Online acquisition and automatic import: "Abfrage-Intervall", "Verzeichnis
    // Ondrix/OPC", "Warnung bei fehlenden Online-Daten", "Verzeichnis Kanaldaten-Programm",
    // "Import einmal freischalten", and the "Online-Daten" button.
    void menuOnlineInterval();
    void menuOnlineDirectory();
    void menuToggleOnlineWarning();
    void menuChannelDataDirectory();
    void menuToggleImportOnce();
    void btOnlineClick();

    // Where the templates shipped with the program lie (copied into a new data directory).
    void setTemplateDirectory(const QString& dir) { templateDir_ = dir; }

    QString caption() const { return caption_; }

signals:
    void captionChanged(const QString& caption);
    // Something the window shows changed (switches, online button).
    void stateChanged();
    // The server wants the front end to end the process (after FormClose).
    void quitRequested();
    // The front end closes now: the stop countdown has ended (the close request is granted),
    // or the administration asked for a stop.
    void closeRequested();
    // The workstation port could not be bound (the log says why). The window stays up and
    // shows it; the headless server ends with kExitListenFailed.
    void listenFailed();

private:
    // Writes the settings the menus change (the keys of the close) at once.
    void saveMenuSettings();
    void installSubsystemHooks();
    void copyInstallationTemplates();
    void onTimer1();
    void onTimerOnline();
    void onTimerImport();

    ServerConfig config_;
    ServerLog log_;
    Clock& clock_;
    OperatorUi& ui_;
    ParameterTable params_;  // definitions of the plant loaded last (Init_Names)
    PlantTable plants_;      // the plant list (LoadPlantList)
    UserStore users_;        // users and rights (USER.TGB, RECHTE.TGB)
    std::unique_ptr<ServerContext> ctx_;
    std::unique_ptr<TcpServer> tcp_;
    std::unique_ptr<Acquisition> acquisition_;
    std::unique_ptr<QLockFile> instanceLock_;
    SubsystemHooks hooks_;
    QTimer timer1_;
    QTimer timerOnline_;
    QTimer timerImport_;
    bool activated_ = false;
    QString caption_ = QStringLiteral("KARSTELL/Server");
    QString templateDir_;
    StopCountdown stopCountdown_;
};

}  // namespace karstell
