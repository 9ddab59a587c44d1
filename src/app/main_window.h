// The main window TFo_KarstellTCPserver: menus, the log view (memF), the tool panel with
// plant label, online button and progress bar, and the tray icon. It drives ServerApp
// and only observes the log. Its title-bar close does not end the server; "Beenden" does.
#pragma once

#include <QMainWindow>

#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSystemTrayIcon;

namespace karstell {

class ServerApp;
class TFo_Anlage;
class TFo_Hilfe;
class TFo_Neues;
class TFo_OnlineWarnung;

class TFo_KarstellTCPserver : public QMainWindow {
    Q_OBJECT
public:
    explicit TFo_KarstellTCPserver(ServerApp& app, QWidget* parent = nullptr);
    ~TFo_KarstellTCPserver() override;

    // Shows the window and runs the first activation once the event loop runs.
    void start();
    // "Beenden": a close request that ends the server when granted.
    void requestClose();

    QPlainTextEdit* messageWindow() const { return memF_; }
    QMenuBar* mainMenu() const { return menuBar(); }
    // The plants dialog once it was opened ("Tagebuch" -> "Anlagen verwalten").
    TFo_Anlage* plantsDialog() const { return plantsDialog_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct MenuEntry {
        const char* path;
        void (*run)(TFo_KarstellTCPserver&, ServerApp&);
        const char* hint = nullptr;
        const char* objectName = nullptr;
        bool (*checked)(const ServerApp&) = nullptr;  // a switch with a tick
        QString (*text)(const ServerApp&) = nullptr;  // a switch that shows its state as text
    };
    void buildMenus();
    void addMenuEntry(const MenuEntry& entry);
    void buildTray();
    void refreshState();
    void showInfoWindow();
    void showHelpWindow();
    void showNewsWindow();
    void showPlantsDialog();

    ServerApp& app_;
    QLabel* lb_Anlage_ = nullptr;
    QPushButton* btOnline_ = nullptr;
    QProgressBar* pb1_ = nullptr;
    QPlainTextEdit* memF_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    std::vector<std::pair<QAction*, const MenuEntry*>> switches_;
    TFo_OnlineWarnung* onlineWarning_ = nullptr;
    TFo_Hilfe* helpWindow_ = nullptr;
    TFo_Neues* newsWindow_ = nullptr;
    TFo_Anlage* plantsDialog_ = nullptr;
    bool closing_ = false;
    bool started_ = false;
};

}  // namespace karstell
