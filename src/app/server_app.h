// ServerApp owns everything the server is made of (configuration, log, context, transport,
// timers) and runs the start sequence, the timers and the shutdown. It has no widgets: the
// main window (GUI) or the headless front end drive it and observe it.
//
// Start:   FormCreate (configuration, single instance, users) -> FormActivate (first
//          time: plant list, diary check, timers, one online poll) -> ServerStart
//          (posted, so it runs after the activation; starts listening).
// Stop:    FormCloseQuery decides; FormClose writes configuration, users and rights, and
//          flushes the log.
#pragma once

#include "app/server_config.h"
#include "app/server_context.h"
#include "app/server_log.h"
#include "base/clock.h"
#include "base/operator_ui.h"

#include <QLockFile>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace karstell {

class TcpServer;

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
    // TimerOnline tick.
    std::function<void(ServerContext&)> onlineTimerTick;
    // Timer1 tick: the day-change check.
    std::function<void(ServerContext&)> dayChangeCheck;
};

class ServerApp : public QObject {
    Q_OBJECT
public:
    enum class CreateResult { Ok, SecondInstance, WrongDirectory, BaseDirectoryFailed };

    // `startDir` is the data base directory (created when missing). `echo` is set for
    // headless runs: log lines are printed there as they are added.
    ServerApp(const QString& startDir, Clock& clock, OperatorUi& ui, QObject* parent = nullptr);
    ~ServerApp() override;

    ServerContext& ctx() { return *ctx_; }
    ServerLog& log() { return log_; }
    ServerConfig& config() { return config_; }
    TcpServer& tcp() { return *tcp_; }
    SubsystemHooks& hooks() { return hooks_; }
    UserStore& users() { return ctx_->users; }
    QTimer& timer1() { return timer1_; }
    QTimer& timerOnline() { return timerOnline_; }
    QTimer& timerImport() { return timerImport_; }

    // Start sequence.
    CreateResult FormCreate(int commandLineDebugLevel);
    void FormActivate();
    void ServerStart();
    bool serverStarted() const { return ctx_->flags.serverStarted; }

    // Close request; true when the close may proceed.
    bool FormCloseQuery();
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

    // Where the templates shipped with the program lie (copied into a new data directory).
    void setTemplateDirectory(const QString& dir) { templateDir_ = dir; }

    QString caption() const { return caption_; }

signals:
    void captionChanged(const QString& caption);
    // Something the window shows changed (switches, online button).
    void stateChanged();
    // The server wants the front end to end the process (after FormClose).
    void quitRequested();

private:
    void installSubsystemHooks();
    void copyInstallationTemplates();
    void onTimer1();
    void onTimerOnline();

    ServerConfig config_;
    ServerLog log_;
    Clock& clock_;
    OperatorUi& ui_;
    std::unique_ptr<ServerContext> ctx_;
    std::unique_ptr<TcpServer> tcp_;
    std::unique_ptr<QLockFile> instanceLock_;
    SubsystemHooks hooks_;
    QTimer timer1_;
    QTimer timerOnline_;
    QTimer timerImport_;
    bool activated_ = false;
    QString caption_ = QStringLiteral("KARSTELL/Server");
    QString templateDir_;
};

}  // namespace karstell
