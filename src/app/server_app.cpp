/*
 * Builds the server on a normalised start directory: the log, the context, the TCP server with its
 * login command, the timers, and the subsystem hooks, which include the online acquisition and the
 * "DE"/"DK" transfer requests. FormCreate takes the single-instance lock, reads the configuration
 * and sets up the base directory. On its first call FormActivate loads the plants, starts the
 * timers and the control server, and posts ServerStart, which begins listening. FormCloseQuery and
 * the stop countdown decide when a close may go ahead, and FormClose stops the timers and writes
 * the settings, users and log. Menu actions write their settings at once through saveMenuSettings.
 */
#include "app/server_app.h"

#include "acquisition/acquisition.h"
#include "acquisition/acquisition_menus.h"
#include "acquisition/request_lists.h"
#include "acquisition/transfer_requests.h"
#include "app/service_notify.h"
#include "backup/day_change.h"
#include "base/cp1252.h"
#include "base/file_util.h"
#include "base/german_format.h"
#include "base/server_ini.h"
#include "control/control_server.h"
#include "diary/diary_journal.h"
#include "net/frame_format.h"
#include "net/login_command.h"
#include "net/tcp_server.h"
#include "net/transfer_commands.h"
#include "plants/diary_lifecycle.h"
#include "plants/plant_directory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>

#include <cerrno>

#include <unistd.h>

namespace karstell {
namespace {

// Shown by menuServerPort when the entered port lies outside 1000..65535 and kDefaultPort is put
// in its place.
const QString kPortMessage = QStringLiteral("Portnummer muß > 999 sein! Port wurde auf 28160 gesetzt.");

// The separators and short date format the operating system would give us, for the
// debug line at start.
QString systemFormats() {
    const QLocale locale = QLocale::system();
    const QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // The date separator is the first non-letter in the short format, so "dd.MM.yy" gives "."; a
    // format that holds only letters keeps "/".
    QString dateSep = QStringLiteral("/");
    for (QChar c : dateFormat) {
        if (!c.isLetter()) {
            dateSep = c;
            break;
        }
    }
    // For example, separator ".", decimal point "," and group separator "." with format "dd.MM.yy"
    // give ".  ,  .  >>dd.MM.yy<<", laid out like the fixed "Neu" line it is logged beside.
    return dateSep + QStringLiteral("  ") + locale.decimalPoint() + QStringLiteral("  ") + locale.groupSeparator() +
           QStringLiteral("  >>") + dateFormat + QStringLiteral("<<");
}

}  // namespace

ServerApp::ServerApp(const QString& startDir, Clock& clock, OperatorUi& ui, QObject* parent)
    : QObject(parent), log_(clock), clock_(clock), ui_(ui) {
    // The path is made absolute, cleaned and given one trailing slash, so every file name can
    // simply be appended: "srv/../data" started from /opt becomes "/opt/data/".
    QString dir = QDir::cleanPath(QDir(startDir).absolutePath());
    if (!dir.endsWith('/')) dir += '/';
    config_.startDir = dir;
    config_.configPath = dir + QStringLiteral("karstellserver.ini");
    log_.setLogDirectory(dir);
    // ctx_ refers to config_, log_, clock_ and ui_, which are declared earlier and so are built
    // first. tcp_ needs ctx_, and the login command needs tcp_'s dispatcher and throttle.
    ctx_ = std::make_unique<ServerContext>(config_, log_, clock_, ui_);
    tcp_ = std::make_unique<TcpServer>(*ctx_);
    registerLoginCommand(tcp_->dispatcher(), users_, &tcp_->loginThrottle());

    // These are defaults until FormCreate runs: Timer1 checks for a day change every 10 s, and the
    // online and import intervals are replaced there by the configured values.
    timer1_.setInterval(10000);
    timerOnline_.setInterval(60000);
    timerImport_.setInterval(10000);
    connect(&timer1_, &QTimer::timeout, this, &ServerApp::onTimer1);
    connect(&timerOnline_, &QTimer::timeout, this, &ServerApp::onTimerOnline);
    installSubsystemHooks();
    // closeAllowed is set before closeRequested so that the close request that follows passes
    // FormCloseQuery at once instead of starting another countdown.
    connect(&stopCountdown_, &StopCountdown::finished, this, [this] {
        ctx_->flags.closeAllowed = true;
        emit closeRequested();
    });
    connect(&stopCountdown_, &StopCountdown::cancelled, this,
            [this] { log_.LogLine(QStringLiteral("Beenden abgebrochen : Server läuft weiter.")); });
}

ServerApp::~ServerApp() = default;

void ServerApp::installSubsystemHooks() {
    // New installation: the templates are copied first, then plant directory "@_ANL1" is created;
    // the bool it returns decides whether FormCreate goes on.
    hooks_.createBaseDirectory = [this](ServerContext& ctx) {
        copyInstallationTemplates();
        return CreatePlantDirectory(ctx, QStringLiteral("@_ANL1"));
    };
    // The same list writer serves both the plant-list load and the day-change check.
    const auto writeLists = [this](const QString& dirName) { WriteRequestLists(*ctx_, params_, dirName); };
    hooks_.loadPlantList = [this, writeLists](ServerContext& ctx) { LoadPlantList(ctx, plants_, params_, writeLists); };
    hooks_.checkAllDiaryFiles = [this](ServerContext& ctx) { CheckAllDiaryFiles(ctx, plants_); };
    hooks_.dayChangeCheck = [this, writeLists](ServerContext& ctx) { OnDateChange(ctx, plants_, params_, writeLists); };
    hooks_.loadUsersAndRights = [this](ServerContext& ctx) { users_.load(ctx); };
    hooks_.saveUsersAndRights = [this](ServerContext& ctx) {
        users_.saveUsers(ctx);
        users_.saveRights(ctx);
    };
    // Online acquisition, the transfer requests "DE"/"DK" and the automatic import.
    acquisition_ = std::make_unique<Acquisition>(*ctx_, params_);
    // The import timer is not started by the app itself; it runs only when the acquisition asks
    // for it.
    acquisition_->startImportTimer = [this] { timerImport_.start(); };
    connect(&timerImport_, &QTimer::timeout, this, &ServerApp::onTimerImport);
    registerTransferRequests(
        tcp_->dispatcher(),
        [this](const std::string& date) {
            // Both transfer requests go through the same helper; only the request kind (process
            // data or channel data) differs.
            return passOnTransferRequest(*ctx_, *acquisition_, date, kProcessDataRequest);
        },
        [this](const std::string& date) {
            return passOnTransferRequest(*ctx_, *acquisition_, date, kChannelDataRequest);
        });
    hooks_.startupOnlinePoll = [this](ServerContext&, int n) { acquisition_->online.startupPoll(n); };
    hooks_.onlineTimerTick = [this](ServerContext&) { return acquisition_->online.TimerOnlineTimer(); };
}

void ServerApp::copyInstallationTemplates() {
    // A new data directory takes the templates shipped with the program; templates already
    // in the data directory (an operator's own) are never replaced.
    if (templateDir_.isEmpty() || !QFileInfo(templateDir_).isDir()) return;
    for (const QString& name : templateFileNames()) {
        // Names are resolved case-insensitively on both sides, so a template matches an existing
        // file whose name differs only in letter case; a template that is missing is skipped.
        const QString source = resolveCaseInsensitive(templateDir_, name);
        const QString target = resolveCaseInsensitive(config_.startDir, name);
        if (QFileInfo::exists(source)) copyFile(source, target, CopyOptions{.keepExisting = true});
    }
}

void ServerApp::menuToggleWeeklyBackup() {
    // The window is told only when the toggle reports a change; the settings are written either
    // way.
    if (ToggleWeeklyBackup(*ctx_)) emit stateChanged();
    saveMenuSettings();
}

void ServerApp::menuBackupNow() { RunWeeklyBackup(*ctx_); }

void ServerApp::menuBackupDirectory() { EditBackupDirectory(*ctx_); }

void ServerApp::menuArchiveDirectory() { EditArchiveDirectory(*ctx_); }

ServerApp::CreateResult ServerApp::FormCreate(int commandLineDebugLevel) {
    ServerFlags& flags = ctx_->flags;
    // closeAllowed starts true so that a close during start, before any countdown could apply, is
    // granted by FormCloseQuery.
    flags.closeAllowed = true;
    flags.serverStarted = false;

    config_.debugLevel = commandLineDebugLevel;
    if (config_.debugLevel > 0) {
        log_.LogInfo(QStringLiteral("Trennzeichen u. Formate : Alt  ") + systemFormats());
        log_.LogInfo(QStringLiteral("Trennzeichen u. Formate : Neu  .  ,  .  >>dd.mm.yyyy<<"));
    }

    // One server per data directory.
    QDir().mkpath(config_.startDir);
    instanceLock_ = std::make_unique<QLockFile>(config_.startDir + QString::fromLatin1(kInstanceLockFileName));
    instanceLock_->setStaleLockTime(0);
    // tryLock(0) does not wait: if another process holds the lock, the result is SecondInstance at
    // once.
    if (!instanceLock_->tryLock(0)) {
        // At debug level 0 a second instance ends without a message.
        if (config_.debugLevel > 0)
            ui_.showMessage(QStringLiteral("Die Anwendung KARSTELL_TCP_Server läuft bereits !"));
        instanceLock_.reset();
        return CreateResult::SecondInstance;
    }

    if (QDir(config_.startDir).isRoot()) {
        ui_.showMessage(
            QStringLiteral("Sie starten das Programm vom falschen Verzeichnis !\r\nKARSTELL wird beendet."));
        return CreateResult::WrongDirectory;
    }

    {
        // Each ServerIni lives in its own block, so its writes are flushed before the next step
        // reads the file again.
        ServerIni ini(config_);
        QStringList info;
        readStartConfiguration(ini, config_, &info);
        // The configured values replace the defaults the constructor set.
        log_.setRotateSize(config_.logRotateBytes);
        timerImport_.setInterval(config_.importIntervalMs);
        stopCountdown_.setTickMs(config_.stopTickMs);
        ini.flush(&log_);
        for (const QString& line : info) log_.LogInfo(line);
    }

    const TDateTime now = clock_.now();
    // A clock value of zero or less is taken as a wrong date. Only a notice is shown and Ok is
    // returned, but the base directory, online directories, users, journal recovery and online
    // interval are skipped.
    if (now <= 0) {
        ui_.showNotice(QStringLiteral("Datum ist falsch gestellt !"));
        return CreateResult::Ok;
    }

    ctx_->run.serverDate = dateOnly(now);
    {
        ServerIni ini(config_);
        const QString stored = ini.read(serverini::kBaseDirectory);
        // An empty stored base directory marks a new installation; a missing hook counts as a
        // failure.
        if (stored.isEmpty()) {
            ui_.showNotice(QStringLiteral("Das Basisverzeichnis wird jetzt angelegt."));
            if (!hooks_.createBaseDirectory || !hooks_.createBaseDirectory(*ctx_)) {
                ui_.showMessage(QStringLiteral(
                    "Fehler beim Initialisieren des Daten-Basisverzeichnisses !\r\nKARSTELL wird beendet."));
                return CreateResult::BaseDirectoryFailed;
            }
            ini.write(serverini::kBaseDirectory, config_.startDir);
            ini.write(serverini::kPlantName, 1, QStringLiteral("Basisanlage"));
        } else if (stored != config_.startDir) {
            log_.LogInfo(
                QStringLiteral("Sie haben das Startverzeichnis gewechselt !\r\nDas Verzeichnis wird aktualisiert."));
            ini.write(serverini::kBaseDirectory, config_.startDir);
        }
        ini.flush();
    }

    bool onlineUsable = true;
    {
        ServerIni ini(config_);
        onlineUsable = resolveOnlineDirectories(ini, config_);
        ini.flush();
    }
    // Wrong online directories do not stop the start: the acquisition is switched off with the
    // reason and the server runs on.
    if (!onlineUsable) {
        const QString reason = QStringLiteral("Sie haben falsche Verzeichnisse zur Online-Erfassung angegeben !");
        ui_.showNotice(reason);
        ctx_->run.switchAcquisitionOff(reason);
    }

    if (hooks_.loadUsersAndRights) hooks_.loadUsersAndRights(*ctx_);
    DiaryJournal::recoverAll(*ctx_);

    // The interval holds also when the acquisition starts switched off: the polls run on
    // (warning countdown, "Online-Daten" button) and the operator can restart it.
    if (config_.onlineInterval < 1) config_.onlineInterval = 60;
    if (config_.onlineInterval > 60) log_.LogInfo(QStringLiteral("Warnung : Online-Intervall > 60 Sekunden !"));
    // Computed in long long so a large seconds value cannot overflow int. For example, 30 s gives
    // 30000 ms, while 3,000,000 s gives 3,000,000,000 ms, which exceeds 0x7FFFFFFF, so 60000 is
    // used.
    const long long ms = static_cast<long long>(config_.onlineInterval) * 1000;
    timerOnline_.setInterval(ms > 0 && ms <= 0x7FFFFFFF ? static_cast<int>(ms) : 60000);
    emit stateChanged();
    return CreateResult::Ok;
}

void ServerApp::FormActivate() {
    // The activation can be called again; only the first call does the work, while the log line at
    // the end is written on every call.
    if (!activated_) {
        activated_ = true;
        if (hooks_.loadPlantList) hooks_.loadPlantList(*ctx_);
        if (config_.datacheck && hooks_.checkAllDiaryFiles) hooks_.checkAllDiaryFiles(*ctx_);
        ctx_->progress(-1);
        tcp_->resetConnectionCounter();
        // Timer1 runs only if the day-change hook is installed, and TimerOnline only if the online
        // tick hook is.
        if (hooks_.dayChangeCheck) timer1_.start();
        if (hooks_.onlineTimerTick) {
            if (ctx_->run.onlineAcquisition) {
                // Online directories are numbered from 1 to onlineCount; each gets one startup
                // poll, but only while the acquisition is on. TimerOnline starts either way.
                for (int n = 1; n <= config_.onlineCount; ++n) {
                    if (hooks_.startupOnlinePoll) hooks_.startupOnlinePoll(*ctx_, n);
                }
            }
            timerOnline_.start();
        }
        // The local administration channel (karstell-admin); this process holds the
        // single-instance lock, so a socket file left behind can be replaced.
        auto* control = new ControlServer({*ctx_, plants_, params_, users_, *tcp_, *acquisition_,
                                           [this] { btOnlineClick(); }, [this](bool now) { requestStop(now); }},
                                          this);
        control->start();
        // Queued, so ServerStart runs from the event loop after FormActivate has returned.
        QMetaObject::invokeMethod(this, &ServerApp::ServerStart, Qt::QueuedConnection);
    }
    log_.LogInfo(QStringLiteral("Es werden ") + QString::number(config_.onlineCount) +
                 QStringLiteral(" Online-Verzeichnisse verarbeitet."));
}

void ServerApp::ServerStart() {
    if (ctx_->flags.serverStarted) return;
    if (!tcp_->start(static_cast<quint16>(config_.port))) {
        // serverStarted stays false after a failed bind, so a later ServerStart tries again.
        emit listenFailed();
        return;
    }
    caption_ = QStringLiteral("KARSTELL/Server ** Multi-Online **");
    emit captionChanged(caption_);
    // Port 0 in the configuration lets the system choose (tests): the line tells which.
    log_.LogInfo(QStringLiteral("TCP/IP-Port : ") + QString::number(tcp_->listeningPort()));
    log_.LogInfo(QStringLiteral("Karstell wartet ..."));
    // The flag is set only after listening has begun; the service manager is told last.
    ctx_->flags.serverStarted = true;
    notifyServiceReady(QStringLiteral("Karstell wartet ... TCP/IP-Port ") + QString::number(tcp_->listeningPort()));
}

bool ServerApp::FormCloseQuery() {
    ServerFlags& flags = ctx_->flags;
    try {
        // QuickStop grants the close even while workstations are connected, without a countdown.
        if (config_.quickStop) {
            log_.LogLineFinal(QStringLiteral("Quick-Stop"));
            flags.closeAllowed = true;
            return true;
        }
        if (flags.closeAllowed) return true;
        // A countdown already under way is not started over: the workstations have been told.
        if (stopCountdown_.running()) return false;
        // With workstations connected the close is refused for now; it comes later through the
        // countdown's finished handler, which sets closeAllowed and emits closeRequested.
        if (ctx_->connectedClients() > 0) {
            flags.closeAllowed = false;
            ctx_->sendBroadcast(QStringLiteral("Achtung ! Server wird gestoppt..."), 0);
            log_.LogLine(QStringLiteral("Es sind noch Arbeitsstationen verbunden : Server wird in ") +
                         QString::number(StopCountdown::kTicks) + QStringLiteral(" Sekunden beendet."));
            stopCountdown_.start();
            notifyServiceStatus(QStringLiteral("Arbeitsstationen sind gewarnt : Server wird beendet."));
            return false;
        }
        flags.closeAllowed = true;
        return true;
    } catch (...) {
        return true;
    }
}

void ServerApp::requestStop(bool now) {
    if (now) {
        // finishNow leads to the finished handler, which grants the close and emits closeRequested
        // itself, so nothing more is done here.
        if (stopCountdown_.running()) {
            stopCountdown_.finishNow();
            return;
        }
        ctx_->flags.closeAllowed = true;
    }
    // Without `now` the front end's close goes through FormCloseQuery, so connected workstations
    // still get the countdown.
    emit closeRequested();
}

void ServerApp::menuBroadcast() {
    const auto text = ui_.askText(QStringLiteral("Rundruf"), QStringLiteral("Nachricht ?"), QString());
    if (!text || text->isEmpty()) return;
    // The length is counted in bytes after conversion to CP1252 and compared with the status-reply
    // data limit.
    const qsizetype bytes = toCp1252(*text).size();
    if (bytes > frame::kMaxStatusReplyData) {
        ui_.showMessage(QStringLiteral("Die Nachricht ist zu lang (") + QString::number(bytes) +
                        QStringLiteral(" Zeichen, höchstens ") + QString::number(frame::kMaxStatusReplyData) +
                        QStringLiteral(" sind möglich).\r\nDer Rundruf wurde nicht gesendet."));
        return;
    }
    ctx_->sendBroadcast(*text, 0);
    // The count is the number of workstations connected when the text is sent.
    log_.LogLine(QStringLiteral("Rundruf an ") + QString::number(ctx_->connectedClients()) +
                 QStringLiteral(" Arbeitsstationen : ") + *text);
}

void ServerApp::FormClose() {
    notifyServiceStopping(QStringLiteral("Programm wird beendet."));
    // A countdown still running must not ask for a second close.
    stopCountdown_.blockSignals(true);
    stopCountdown_.cancel();
    // The timers are stopped before the configuration is written, so no tick changes state during
    // the final save.
    timer1_.stop();
    timerOnline_.stop();
    timerImport_.stop();
    {
        ServerIni ini(config_);
        writeCloseConfiguration(ini, config_);
        ini.flush(&log_);
    }
    if (hooks_.saveUsersAndRights) hooks_.saveUsersAndRights(*ctx_);
    ctx_->readHandles.clear();
    log_.LogLineFinal(QStringLiteral("Programm wird beendet."));
    log_.FlushLog();
    // The instance lock is released last, after the log is flushed, so a new instance cannot start
    // while this one still writes.
    instanceLock_.reset();
}

void ServerApp::onTimer1() {
    // Stopped while the check runs and restarted afterwards, so the next tick is counted from the
    // end of this one.
    timer1_.stop();
    // A diary another program replaced or deleted is let go of here if nobody read it since.
    ctx_->readHandles.dropReplaced();
    if (hooks_.dayChangeCheck) hooks_.dayChangeCheck(*ctx_);
    timer1_.start();
}

void ServerApp::onTimerOnline() {
    timerOnline_.stop();
    // The polls go on while the acquisition is off (warning countdown, button); only a
    // timer conflict leaves the timer stopped.
    const bool runOn = hooks_.onlineTimerTick ? hooks_.onlineTimerTick(*ctx_) : ctx_->run.onlineAcquisition;
    if (runOn) timerOnline_.start();
    emit stateChanged();
}

void ServerApp::onTimerImport() {
    // Stopped while the import runs: its rows let events run in between.
    timerImport_.stop();
    // Restarted only if the import engine returns true.
    if (acquisition_->autoImport.TimerImportTimer()) timerImport_.start();
    emit stateChanged();
}

void ServerApp::menuOnlineInterval() {
    // Cancel gives nullopt; otherwise the seconds become milliseconds, for example 30 becomes
    // 30000.
    const auto seconds = Intervall1Click(*ctx_);
    if (!seconds) return;
    timerOnline_.setInterval(*seconds * 1000);
    saveMenuSettings();
}

void ServerApp::menuOnlineDirectory() { Verzeichnis1Click(*ctx_); }

void ServerApp::menuToggleOnlineWarning() {
    Warnung1Click(*ctx_);
    saveMenuSettings();
    emit stateChanged();
}

void ServerApp::menuChannelDataDirectory() {
    VerzeichnisKanaldatenProgramm1Click(*ctx_);
    saveMenuSettings();
}

void ServerApp::saveMenuSettings() {
    // A server that loses power never reaches its close: what the operator chose is kept now.
    ServerIni ini(config_);
    writeCloseConfiguration(ini, config_);
    ini.flush(&log_);
}

void ServerApp::menuToggleImportOnce() {
    acquisition_->autoImport.Importeinmalfreischalten1Click();
    emit stateChanged();
}

void ServerApp::btOnlineClick() {
    timerOnline_.stop();
    // TimerOnline is stopped during the manual poll and restarted only if the poll returns true.
    if (acquisition_->online.btOnlineClick()) timerOnline_.start();
    emit stateChanged();
}

void ServerApp::menuServerPort() {
    const auto answer = ui_.askText(QStringLiteral("TCP/IP-Port"), QStringLiteral("Neue Port-Nr. (>999) ?"),
                                    QString::number(config_.port));
    if (!answer) return;
    // Input that is not a number becomes kDefaultPort. An out-of-range entry such as "80" becomes
    // kDefaultPort with a message. The port is used only by ServerStart, hence the request to
    // restart.
    int port = toIntDef(*answer, kDefaultPort);
    if (port < 1000 || port > 65535) {
        port = kDefaultPort;
        ui_.showMessage(kPortMessage);
    }
    config_.port = port;
    saveMenuSettings();
    ui_.showMessage(QStringLiteral("Bitte Karstell neu starten, damit die Änderung wirksam wird."));
}

void ServerApp::menuDebugLevel() {
    ui_.showMessage(
        QStringLiteral("[Programm] DebugLevel=x --> KARSTELLSERVER.INI oder als Aufrufparameter beim Start."));
    const auto answer = ui_.askText(QStringLiteral("Debug-Level"), QStringLiteral("Neuer Level (0..10) ?"),
                                    QString::number(config_.debugLevel));
    if (!answer) return;
    // Input that is not a number sets level 0.
    config_.debugLevel = toIntDef(*answer, 0);
    emit stateChanged();
}

void ServerApp::menuToggleEnglishDates() {
    if (!config_.englishDates) {
        if (!ui_.askYesNo(QStringLiteral("Achtung ! Haben Sie wirklich ein englisches Windows ?"), false)) {
            // No change was made; the signal lets the window reset the tick that the menu click
            // had already flipped.
            emit stateChanged();  // the menu tick goes back to the mode
            return;
        }
        config_.englishDates = true;
        log_.LogLine(QStringLiteral("**** Englisches Datumsformat eingeschaltet !"));
    } else {
        config_.englishDates = false;
        log_.LogLine(QStringLiteral("Deutsches Datumsformat eingeschaltet."));
    }
    saveMenuSettings();
    emit stateChanged();
}

void ServerApp::menuToggleQuickStop() {
    config_.quickStop = !config_.quickStop;
    saveMenuSettings();
    emit stateChanged();
}

void ServerApp::menuToggleDatacheck() {
    config_.datacheck = !config_.datacheck;
    saveMenuSettings();
    emit stateChanged();
}

void ServerApp::startParameterProgram() {
    QString path;
    {
        ServerIni ini(config_);
        // The default is written back, so the ini file names the path that was actually used.
        path = ini.read(serverini::kParameterProgram, defaultParameterProgram(config_));
        ini.write(serverini::kParameterProgram, path);
        config_.parameterProgram = path;
    }
    if (!QFileInfo(path).isFile()) {
        log_.LogLine(QStringLiteral("Programm ") + path + QStringLiteral(" wurde nicht gefunden !"));
        return;
    }
    // Started directly, never through a shell: the path is a program, not a command line.
    QProcess process;
    process.setProgram(path);
    process.setWorkingDirectory(QFileInfo(path).absolutePath());
    qint64 pid = 0;
    // Started detached, so the program runs on independently of the server; the pid is not used
    // afterwards.
    if (!process.startDetached(&pid)) {
        // The system's reason: Qt's text, and the error number of the execute check.
        QString reason = process.errorString();
        // The errno text is added only when the execute check also fails.
        if (::access(QFile::encodeName(path).constData(), X_OK) != 0) {
            const int error = errno;
            reason += QStringLiteral(" (") + qt_error_string(error) + QStringLiteral(", Fehler ") +
                      QString::number(error) + QLatin1Char(')');
        }
        log_.LogInfo(QStringLiteral("Fehler beim Start von ") + path + QStringLiteral(" : ") + reason);
    }
}

}  // namespace karstell
