/*
 * The server's main window: a tool strip with plant label, online button and progress bar sits
 * above a read-only log view, with a menu bar built from one table, an optional tray icon and the
 * single way to end the server. Log lines already written are replayed and new ones follow through
 * lineAdded. The application reports progress through the showProgress callback installed here and
 * removed in the destructor. After every menu action refreshState re-reads each switch's state
 * from the application. requestClose waits for long operations, asks FormCloseQuery, saves the
 * geometry and only then lets closeEvent accept.
 */
#include "app/main_window.h"

#include "acquisition/acquisition.h"
#include "app/server_app.h"
#include "app/shipped_files.h"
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
    // The caption follows later changes through captionChanged, which is connected below.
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
    // A fixed height keeps the strip the same size whether the label and progress bar are shown or
    // hidden.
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
    // Stretch factor 1 gives the progress bar all the width the label and button leave.
    toolLayout->addWidget(pb1_, 1);
    layout->addWidget(toolPanel);

    memF_ = new QPlainTextEdit(central);
    memF_->setObjectName(QStringLiteral("memF"));
    memF_->setReadOnly(true);
    memF_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memF_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(memF_, 1);
    setCentralWidget(central);

    // In runGui the window is built only after FormCreate, so the start-up lines are replayed here
    // before the connection below; without this the view would start empty.
    for (const QString& line : app_.log().windowLines()) memF_->appendPlainText(line);
    connect(&app_.log(), &ServerLog::lineAdded, memF_, &QPlainTextEdit::appendPlainText);
    connect(&app_.log(), &ServerLog::windowCleared, memF_, &QPlainTextEdit::clear);
    connect(&app_, &ServerApp::captionChanged, this, &QWidget::setWindowTitle);
    connect(&app_, &ServerApp::stateChanged, this, &TFo_KarstellTCPserver::refreshState);
    // A negative percent hides the label and bar, and an empty label keeps the previous text: (40,
    // "A") shows "A" at 40 %, then (-1, "") hides both and leaves "A" for the next call.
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
    // A stored size of zero or less falls back to 566 x 342.
    resize(cfg.windowWidth > 0 ? cfg.windowWidth : 566, cfg.windowHeight > 0 ? cfg.windowHeight : 342);
    // The saved position is used only when both coordinates are non-negative. Otherwise the window
    // is centred: 566 x 342 on a 1920 x 1080 screen moves it to (677, 369).
    if (cfg.windowTop >= 0 && cfg.windowLeft >= 0) {
        move(cfg.windowLeft, cfg.windowTop);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move((area.width() - width()) / 2, (area.height() - height()) / 2);
    }
    onlineWarning_ = new TFo_OnlineWarnung(this);
    // Closing the warning window is reported back to the online acquisition, which holds this
    // window as its warning view.
    onlineWarning_->onClosed = [this] { app_.acquisition().online.warningClosed(); };
    app_.acquisition().online.setWarningView(onlineWarning_);
    // Sets the ticks, switch texts and online button once before the window is first shown.
    refreshState();
}

TFo_KarstellTCPserver::~TFo_KarstellTCPserver() {
    // Clears the callbacks that point into this window so the application does not call a
    // destroyed object.
    app_.ctx().showProgress = nullptr;
    app_.acquisition().online.setWarningView(nullptr);
}

void TFo_KarstellTCPserver::buildMenus() {
    using W = TFo_KarstellTCPserver;
    // Every entry of the menu bar, in order: the path of menu texts ('|' between the
    // levels; a last level "-" is a separator), what it does, its hint, its object name,
    // and for switches the state its tick (or text) shows.
    static const MenuEntry kEntries[] = {
        {"Programm|Einstellungen|Datumsformat des Betriebsystems umschalten",
         [](W&, ServerApp& a) { a.menuToggleEnglishDates(); }, "Von Deutsch auf Englisch (oder zurück)", nullptr,
         [](const ServerApp& a) { return a.config().englishDates; }},
        {"Programm|Einstellungen|DebugLevel", [](W&, ServerApp& a) { a.menuDebugLevel(); }},
        {"Programm|Einstellungen|Beenden ohne Rückfrage", [](W&, ServerApp& a) { a.menuToggleQuickStop(); }, nullptr,
         nullptr, [](const ServerApp& a) { return a.config().quickStop; }},
        {"Programm|-", nullptr},
        {"Programm|Beenden", [](W& w, ServerApp&) { w.requestClose(); }},
        {"Einstellungen|Netzwerk|Server-Port", [](W&, ServerApp& a) { a.menuServerPort(); }},
        {"Einstellungen|Online-Daten|Abfrage-Intervall", [](W&, ServerApp& a) { a.menuOnlineInterval(); }},
        {"Einstellungen|Online-Daten|Verzeichnis Ondrix/OPC", [](W&, ServerApp& a) { a.menuOnlineDirectory(); },
         "Ondrix/OPC"},
        {"Einstellungen|Online-Daten|Warnung bei fehlenden Online-Daten",
         [](W&, ServerApp& a) { a.menuToggleOnlineWarning(); }, nullptr, "Warnung1",
         [](const ServerApp& a) { return a.config().onlineWarning; }},
        {"Einstellungen|Automatischer Import|Verzeichnis Kanaldaten-Programm",
         [](W&, ServerApp& a) { a.menuChannelDataDirectory(); }, "Ruvalis"},
        {"Einstellungen|Automatischer Import|Import einmal freischalten",
         [](W&, ServerApp& a) { a.menuToggleImportOnce(); }, nullptr, "Importeinmalfreischalten1",
         [](const ServerApp& a) { return a.acquisition().autoImport.importOnce(); }},
        {"Einstellungen|Benutzer verwalten",
         [](W& w, ServerApp& a) {
             TFo_Benutzer dialog(a.ctx(), a.users(), &w);
             dialog.exec();
         }},
        {"Einstellungen|Benutzer-Rechte",
         [](W& w, ServerApp& a) {
             TFo_Rechte dialog(a.ctx(), a.users(), &w);
             dialog.exec();
         }},
        {"Einstellungen|Wöchentliche Vollsicherung|ist aus, jetzt einschalten",
         [](W&, ServerApp& a) { a.menuToggleWeeklyBackup(); }, nullptr, "m_AutoSich", nullptr,
         [](const ServerApp& a) { return weeklyBackupCaption(a.config().autoBackup); }},
        {"Einstellungen|Wöchentliche Vollsicherung|Jetzt sichern", [](W&, ServerApp& a) { a.menuBackupNow(); }},
        {"Einstellungen|Wöchentliche Vollsicherung|Verzeichnis", [](W&, ServerApp& a) { a.menuBackupDirectory(); }},
        {"Einstellungen|Tägliche Sicherung|Verzeichnis", [](W&, ServerApp& a) { a.menuArchiveDirectory(); },
         "365 Tage"},
        {"Tagebuch|Anlagen verwalten", [](W& w, ServerApp&) { w.showPlantsDialog(); }},
        {"Tagebuch|Datenbank beim Start prüfen", [](W&, ServerApp& a) { a.menuToggleDatacheck(); }, nullptr, nullptr,
         [](const ServerApp& a) { return a.config().datacheck; }},
        {"Tagebuch|Parameter verwalten (ZEPHORIN)", [](W&, ServerApp& a) { a.startParameterProgram(); }},
        {"Optionen|Rundruf senden", [](W&, ServerApp& a) { a.menuBroadcast(); }},
        {"Info|Über die Autoren", [](W& w, ServerApp&) { w.showInfoWindow(); }},
        {"Info|Was ist neu ?", [](W& w, ServerApp&) { w.showNewsWindow(); }},
        {"Hilfe", [](W& w, ServerApp&) { w.showHelpWindow(); }},
    };
    // Entries are added in table order, so the menus appear in the order their first entry lists
    // them.
    for (const MenuEntry& entry : kEntries) addMenuEntry(entry);
    // Menus show the hints of their entries only when asked to.
    for (QMenu* menu : menuBar()->findChildren<QMenu*>()) menu->setToolTipsVisible(true);
}

void TFo_KarstellTCPserver::addMenuEntry(const MenuEntry& entry) {
    // "Programm|Einstellungen|DebugLevel" splits into the menus "Programm" and "Einstellungen" and
    // the action "DebugLevel"; a one-part path such as "Hilfe" becomes an action directly on the
    // menu bar.
    const QStringList path = QString::fromUtf8(entry.path).split(QLatin1Char('|'));
    QMenu* menu = nullptr;
    // Every level but the last is looked up by text among the existing submenus and created only
    // when missing, so entries that share a prefix share their menus.
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        const QList<QAction*> actions = menu ? menu->actions() : menuBar()->actions();
        QMenu* found = nullptr;
        for (QAction* a : actions) {
            if (a->menu() && a->text() == path[i]) found = a->menu();
        }
        if (!found) found = menu ? menu->addMenu(path[i]) : menuBar()->addMenu(path[i]);
        menu = found;
    }
    // A last level "-" only adds a separator; at the top level it adds nothing.
    if (path.last() == QLatin1String("-")) {
        if (menu) menu->addSeparator();
        return;
    }
    QAction* action = menu ? menu->addAction(path.last()) : menuBar()->addAction(path.last());
    if (entry.hint) action->setToolTip(QString::fromUtf8(entry.hint));
    if (entry.objectName) action->setObjectName(QString::fromLatin1(entry.objectName));
    if (entry.checked) action->setCheckable(true);
    // Keeping a pointer to the entry is valid for the window's lifetime because kEntries has
    // static storage.
    if (entry.checked || entry.text) switches_.push_back({action, &entry});
    const auto run = entry.run;
    // The function pointer is captured by value, so the lambda does not depend on the entry
    // reference.
    connect(action, &QAction::triggered, this, [this, run] {
        run(*this, app_);
        // A switch shows what is, also when the operator declined a question.
        refreshState();
    });
}
void TFo_KarstellTCPserver::buildTray() {
    // Without a system tray trayIcon_ stays null; requestClose checks it before hiding the icon.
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
    // An entry may update its tick, its text or both; "m_AutoSich" changes only its text.
    for (const auto& [action, entry] : switches_) {
        if (entry->checked) action->setChecked(entry->checked(app_));
        if (entry->text) action->setText(entry->text(app_));
    }
    // The online button shows only while the online acquisition asks for it.
    btOnline_->setVisible(app_.acquisition().online.buttonVisible());
}

void TFo_KarstellTCPserver::showHelpWindow() {
    // hilfe.ini comes with the program: beside it, or in the installation's share directory.
    if (!helpWindow_) {
        const QString programDir = QCoreApplication::applicationDirPath();
        // The help directory is looked up once, when the window is first opened; without a
        // hilfe.ini it falls back to the program directory.
        const QString helpDir = findDirectoryWithFile(shippedDirectories(programDir), QStringLiteral("hilfe.ini"));
        helpWindow_ = new TFo_Hilfe(app_.ctx().ui, helpDir.isEmpty() ? programDir : helpDir, this);
    }
    helpWindow_->show();
    helpWindow_->raise();
}

void TFo_KarstellTCPserver::showPlantsDialog() {
    // The workstations are asked to end their diaries before the plants are maintained.
    SendMaintenanceNotice(app_.ctx());
    if (!plantsDialog_) {
        plantsDialog_ = new TFo_Anlage(app_.ctx(), app_.plants(), app_.params(), app_.users(), this);
        plantsDialog_->setAutoImport(&app_.acquisition().autoImport);
    }
    plantsDialog_->show();
    plantsDialog_->raise();
    plantsDialog_->activateWindow();
}

void TFo_KarstellTCPserver::showNewsWindow() {
    // The data directory's own news file, else the one that comes with the program.
    if (!newsWindow_) {
        const QString startDir = app_.config().startDir;
        // startDir comes first in the list, so the data directory's own news file wins over the
        // shipped one.
        const QString newsDir =
            findDirectoryWithFile(QStringList{startDir} + shippedDirectories(QCoreApplication::applicationDirPath()),
                                  QStringLiteral("news-server5.csv"));
        newsWindow_ = new TFo_Neues(newsDir.isEmpty() ? startDir : newsDir, this);
    }
    newsWindow_->show();
    newsWindow_->raise();
}

void TFo_KarstellTCPserver::showInfoWindow() {
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("KARSTELL/Server"),
                                QStringLiteral("KARSTELL/Server\n") + kTrayHint, QMessageBox::Ok, this);
    // The box deletes itself when closed. The timer is tied to the box as its context, so it does
    // not fire once the operator has already closed it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    QTimer::singleShot(8000, box, &QWidget::close);
}

void TFo_KarstellTCPserver::start() {
    show();
    // FormActivate runs on the first pass of the event loop, after the window is shown. The
    // started_ guard makes the timer act only once; until it is set, changeEvent does not
    // activate.
    QTimer::singleShot(0, this, [this] {
        if (started_) return;
        started_ = true;
        app_.FormActivate();
    });
}

void TFo_KarstellTCPserver::changeEvent(QEvent* event) {
    // After start-up every activation of the window calls FormActivate again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && started_) app_.FormActivate();
    QMainWindow::changeEvent(event);
}

void TFo_KarstellTCPserver::requestClose() {
    if (closing_) return;
    // Never in the middle of a long loop that lets events run (archive, import, backup):
    // the close is asked again once it is done.
    if (app_.ctx().insideLongOperation()) {
        app_.ctx().flags.closePending = true;
        // The check is repeated every 100 ms until the long operation ends; closePending lets the
        // operation see that a close is waiting.
        QTimer::singleShot(100, this, &TFo_KarstellTCPserver::requestClose);
        return;
    }
    app_.ctx().flags.closePending = false;
    // When FormCloseQuery declines, nothing is saved and the window stays open.
    if (!app_.FormCloseQuery()) return;
    ServerConfig& cfg = app_.config();
    // The geometry goes into the configuration before FormClose runs.
    cfg.windowTop = y();
    cfg.windowLeft = x();
    cfg.windowWidth = width();
    cfg.windowHeight = height();
    // Must be set before close(), or closeEvent would ignore the close.
    closing_ = true;
    app_.FormClose();
    if (trayIcon_) trayIcon_->hide();
    close();
    // Because quitOnLastWindowClosed is off, this call is what ends the event loop.
    QApplication::quit();
}

// Only a close started by requestClose is accepted; any other close leaves the window and server
// running.
void TFo_KarstellTCPserver::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // The title bar's close does not end the server.
    event->ignore();
}

}  // namespace karstell
