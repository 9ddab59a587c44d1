#include "app/main_window.h"

#include "acquisition/acquisition.h"
#include "app/server_app.h"
#include "backup/day_change.h"
#include "base/server_log.h"
#include "dialogs/help_window.h"
#include "dialogs/news_window.h"
#include "dialogs/online_warning_window.h"
#include "dialogs/plants_dialog.h"
#include "dialogs/stop_window.h"
#include "dialogs/users_dialog.h"
#include "net/broadcasts.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace karstell {
namespace {

const QString kTrayHint = QStringLiteral("Vandrell Systems - Datenserver für das Betriebstagebuch");

}  // namespace

TFo_KarstellTCPserver::TFo_KarstellTCPserver(ServerApp& app, QWidget* parent) : QMainWindow(parent), app_(app) {
    setObjectName(QStringLiteral("Fo_KarstellTCPserver"));
    setWindowTitle(app_.caption());
    // System menu and minimise only: the title bar offers no way to end the server.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::CustomizeWindowHint);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolPanel = new QWidget(central);
    toolPanel->setObjectName(QStringLiteral("ToolPanel"));
    toolPanel->setFixedHeight(33);
    auto* toolLayout = new QHBoxLayout(toolPanel);
    toolLayout->setContentsMargins(6, 2, 6, 2);
    lb_Anlage_ = new QLabel(QStringLiteral("Anlage"), toolPanel);
    lb_Anlage_->setObjectName(QStringLiteral("lb_Anlage"));
    btOnline_ = new QPushButton(QStringLiteral("Online-Daten"), toolPanel);
    btOnline_->setObjectName(QStringLiteral("btOnline"));
    connect(btOnline_, &QPushButton::clicked, this, [this] { app_.btOnlineClick(); });
    pb1_ = new QProgressBar(toolPanel);
    pb1_->setObjectName(QStringLiteral("pb1"));
    pb1_->setRange(0, 100);
    toolLayout->addWidget(lb_Anlage_);
    toolLayout->addWidget(btOnline_);
    toolLayout->addWidget(pb1_, 1);
    layout->addWidget(toolPanel);

    memF_ = new QPlainTextEdit(central);
    memF_->setObjectName(QStringLiteral("memF"));
    memF_->setReadOnly(true);
    memF_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memF_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(memF_, 1);
    setCentralWidget(central);

    for (const QString& line : app_.log().windowLines()) memF_->appendPlainText(line);
    connect(&app_.log(), &ServerLog::lineAdded, memF_, &QPlainTextEdit::appendPlainText);
    connect(&app_.log(), &ServerLog::windowCleared, memF_, &QPlainTextEdit::clear);
    connect(&app_, &ServerApp::captionChanged, this, &QWidget::setWindowTitle);
    connect(&app_, &ServerApp::stateChanged, this, &TFo_KarstellTCPserver::refreshState);
    app_.ctx().showProgress = [this](int percent, const QString& label) {
        const bool visible = percent >= 0;
        lb_Anlage_->setVisible(visible);
        pb1_->setVisible(visible);
        if (!label.isEmpty()) lb_Anlage_->setText(label);
        if (visible) pb1_->setValue(percent);
    };

    buildMenus();
    buildTray();
    // The stop countdown shows its own window; at its end the server closes.
    new TFo_Stop(app_.stopCountdown(), this);
    connect(&app_, &ServerApp::closeRequested, this, &TFo_KarstellTCPserver::requestClose);

    const ServerConfig& cfg = app_.config();
    resize(cfg.windowWidth > 0 ? cfg.windowWidth : 566, cfg.windowHeight > 0 ? cfg.windowHeight : 342);
    if (cfg.windowTop >= 0 && cfg.windowLeft >= 0) {
        move(cfg.windowLeft, cfg.windowTop);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move((area.width() - width()) / 2, (area.height() - height()) / 2);
    }
    onlineWarning_ = new TFo_OnlineWarnung(this);
    onlineWarning_->onClosed = [this] { app_.acquisition().online.warningClosed(); };
    app_.acquisition().online.setWarningView(onlineWarning_);
    refreshState();
}

TFo_KarstellTCPserver::~TFo_KarstellTCPserver() {
    app_.ctx().showProgress = nullptr;
    app_.acquisition().online.setWarningView(nullptr);
}

void TFo_KarstellTCPserver::buildMenus() {
    QMenu* programm = menuBar()->addMenu(QStringLiteral("Programm"));
    QMenu* progSettings = programm->addMenu(QStringLiteral("Einstellungen"));
    actEnglish_ = progSettings->addAction(QStringLiteral("Datumsformat des Betriebsystems umschalten"));
    actEnglish_->setToolTip(QStringLiteral("Von Deutsch auf Englisch (oder zurück)"));
    actEnglish_->setCheckable(true);
    connect(actEnglish_, &QAction::triggered, this, [this] { app_.menuToggleEnglishDates(); });
    progSettings->addAction(QStringLiteral("DebugLevel"), this, [this] { app_.menuDebugLevel(); });
    actQuickStop_ = progSettings->addAction(QStringLiteral("Beenden ohne Rückfrage"));
    actQuickStop_->setCheckable(true);
    connect(actQuickStop_, &QAction::triggered, this, [this] { app_.menuToggleQuickStop(); });
    programm->addSeparator();
    programm->addAction(QStringLiteral("Beenden"), this, &TFo_KarstellTCPserver::requestClose);

    QMenu* settings = menuBar()->addMenu(QStringLiteral("Einstellungen"));
    QMenu* network = settings->addMenu(QStringLiteral("Netzwerk"));
    network->addAction(QStringLiteral("Server-Port"), this, [this] { app_.menuServerPort(); });
    QMenu* online = settings->addMenu(QStringLiteral("Online-Daten"));
    online->addAction(QStringLiteral("Abfrage-Intervall"), this, [this] { app_.menuOnlineInterval(); });
    online->addAction(QStringLiteral("Verzeichnis Ondrix/OPC"), this, [this] { app_.menuOnlineDirectory(); })
        ->setToolTip(QStringLiteral("Ondrix/OPC"));
    actOnlineWarning_ = online->addAction(QStringLiteral("Warnung bei fehlenden Online-Daten"));
    actOnlineWarning_->setObjectName(QStringLiteral("Warnung1"));
    actOnlineWarning_->setCheckable(true);
    connect(actOnlineWarning_, &QAction::triggered, this, [this] { app_.menuToggleOnlineWarning(); });
    QMenu* autoImport = settings->addMenu(QStringLiteral("Automatischer Import"));
    autoImport
        ->addAction(QStringLiteral("Verzeichnis Kanaldaten-Programm"), this,
                    [this] { app_.menuChannelDataDirectory(); })
        ->setToolTip(QStringLiteral("Ruvalis"));
    actImportOnce_ = autoImport->addAction(QStringLiteral("Import einmal freischalten"));
    actImportOnce_->setObjectName(QStringLiteral("Importeinmalfreischalten1"));
    actImportOnce_->setCheckable(true);
    connect(actImportOnce_, &QAction::triggered, this, [this] { app_.menuToggleImportOnce(); });
    settings->addAction(QStringLiteral("Benutzer verwalten"), this, [this] {
        TFo_Benutzer dialog(app_.ctx(), app_.users(), this);
        dialog.exec();
    });
    settings->addAction(QStringLiteral("Benutzer-Rechte"), this, [this] {
        TFo_Rechte dialog(app_.ctx(), app_.users(), this);
        dialog.exec();
    });
    QMenu* weekly = settings->addMenu(QStringLiteral("Wöchentliche Vollsicherung"));
    actBackupSwitch_ = weekly->addAction(weeklyBackupCaption(false), this, [this] { app_.menuToggleWeeklyBackup(); });
    actBackupSwitch_->setObjectName(QStringLiteral("m_AutoSich"));
    weekly->addAction(QStringLiteral("Jetzt sichern"), this, [this] { app_.menuBackupNow(); });
    weekly->addAction(QStringLiteral("Verzeichnis"), this, [this] { app_.menuBackupDirectory(); });
    QMenu* daily = settings->addMenu(QStringLiteral("Tägliche Sicherung"));
    daily->addAction(QStringLiteral("Verzeichnis"), this, [this] { app_.menuArchiveDirectory(); })
        ->setToolTip(QStringLiteral("365 Tage"));

    QMenu* diary = menuBar()->addMenu(QStringLiteral("Tagebuch"));
    diary->addAction(QStringLiteral("Anlagen verwalten"), this, &TFo_KarstellTCPserver::showPlantsDialog);
    actDatacheck_ = diary->addAction(QStringLiteral("Datenbank beim Start prüfen"));
    actDatacheck_->setCheckable(true);
    connect(actDatacheck_, &QAction::triggered, this, [this] { app_.menuToggleDatacheck(); });
    diary->addAction(QStringLiteral("Parameter verwalten (ZEPHORIN)"), this, [this] { app_.startParameterProgram(); });

    QMenu* options = menuBar()->addMenu(QStringLiteral("Optionen"));
    options->addAction(QStringLiteral("Rundruf senden"), this, [this] { app_.menuBroadcast(); });

    QMenu* info = menuBar()->addMenu(QStringLiteral("Info"));
    info->addAction(QStringLiteral("Über die Autoren"), this, &TFo_KarstellTCPserver::showInfoWindow);
    info->addAction(QStringLiteral("Was ist neu ?"), this, &TFo_KarstellTCPserver::showNewsWindow);

    menuBar()->addAction(QStringLiteral("Hilfe"), this, &TFo_KarstellTCPserver::showHelpWindow);
    // Menus show the hints of their entries only when asked to.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>()) menu->setToolTipsVisible(true);
}

void TFo_KarstellTCPserver::buildTray() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    trayIcon_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveNetIcon), this);
    trayIcon_->setToolTip(kTrayHint);
    auto* menu = new QMenu(this);
    QMenu* info = menu->addMenu(QStringLiteral("Info"));
    info->addAction(QStringLiteral("Fenster anzeigen"), this, [this] {
        showNormal();
        activateWindow();
    });
    menu->addAction(QStringLiteral("Tagebuch-Parameter verwalten"), this, [this] { app_.startParameterProgram(); });
    trayIcon_->setContextMenu(menu);
    trayIcon_->show();
}

void TFo_KarstellTCPserver::refreshState() {
    const ServerConfig& cfg = app_.config();
    actEnglish_->setChecked(cfg.englishDates);
    actQuickStop_->setChecked(cfg.quickStop);
    actDatacheck_->setChecked(cfg.datacheck);
    actBackupSwitch_->setText(weeklyBackupCaption(cfg.autoBackup));
    btOnline_->setVisible(app_.acquisition().online.buttonVisible());
    actOnlineWarning_->setChecked(cfg.onlineWarning);
    actImportOnce_->setChecked(app_.acquisition().autoImport.importOnce());
}

void TFo_KarstellTCPserver::showHelpWindow() {
    // hilfe.ini lies beside the program (the help comes with it).
    if (!helpWindow_) helpWindow_ = new TFo_Hilfe(app_.ctx().ui, QCoreApplication::applicationDirPath(), this);
    helpWindow_->show();
    helpWindow_->raise();
}

void TFo_KarstellTCPserver::showPlantsDialog() {
    // The workstations are asked to end their diaries before the plants are maintained.
    SendMaintenanceNotice(app_.ctx());
    if (!plantsDialog_) plantsDialog_ = new TFo_Anlage(app_.ctx(), app_.plants(), app_.params(), app_.users(), this);
    plantsDialog_->show();
    plantsDialog_->raise();
    plantsDialog_->activateWindow();
}

void TFo_KarstellTCPserver::showNewsWindow() {
    if (!newsWindow_) newsWindow_ = new TFo_Neues(app_.config().startDir, this);
    newsWindow_->show();
    newsWindow_->raise();
}

void TFo_KarstellTCPserver::showInfoWindow() {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("KARSTELL/Server"),
                                QStringLiteral("KARSTELL/Server\n") + kTrayHint, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    QTimer::singleShot(8000, box, &QWidget::close);
}

void TFo_KarstellTCPserver::start() {
    show();
    QTimer::singleShot(0, this, [this] {
        if (started_) return;
        started_ = true;
        app_.FormActivate();
    });
}

void TFo_KarstellTCPserver::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && started_) app_.FormActivate();
    QMainWindow::changeEvent(event);
}

void TFo_KarstellTCPserver::requestClose() {
    if (closing_) return;
    // Never in the middle of a long loop that lets events run (archive, import, backup):
    // the close is asked again once it is done.
    if (app_.ctx().insideLongOperation()) {
        app_.ctx().flags.closePending = true;
        QTimer::singleShot(100, this, &TFo_KarstellTCPserver::requestClose);
        return;
    }
    app_.ctx().flags.closePending = false;
    if (!app_.FormCloseQuery()) return;
    ServerConfig& cfg = app_.config();
    cfg.windowTop = y();
    cfg.windowLeft = x();
    cfg.windowWidth = width();
    cfg.windowHeight = height();
    closing_ = true;
    app_.FormClose();
    if (trayIcon_) trayIcon_->hide();
    close();
    QApplication::quit();
}

void TFo_KarstellTCPserver::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // The title bar's close does not end the server.
    event->ignore();
}

}  // namespace karstell
