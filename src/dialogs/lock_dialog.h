// TFo_Sperren (" Daten gegen Überschreiben sichern"): the operator's window onto locking
// and unlocking days (diary/data_lock.h). It collects the period and calls runDataLock,
// which asks the questions and the password; the lock password and the maintenance code
// come from the user settings (karstellserver.secrets.ini). Whenever the window closes the
// lock check is switched on again.
//
// Opening: the plants dialog creates it for the selected plant and shows it modally while
// the data-management flag is set, e.g.
//
//   TFo_Sperren dialog(ctx, params, users, ServerConfig::plantDirName(plant), this);
//   dialog.exec();
//   // afterwards the plants dialog loads the definitions of "@_ANL1" again
//
// `ctx`, `params` (the process's parameter table; the run loads the plant into it) and
// `users` must outlive the dialog. `plantDirName` is "@_ANL<n>".
#pragma once

#include <QDialog>
#include <QString>

class QDateEdit;
class QProgressBar;
class QPushButton;

namespace karstell {

class ParameterTable;
class ServerContext;
class UserStore;

class TFo_Sperren : public QDialog {
    Q_OBJECT
public:
    TFo_Sperren(ServerContext& ctx, ParameterTable& params, const UserStore& users, const QString& plantDirName,
                QWidget* parent = nullptr);

    QDateEdit* StartDate() const { return startDate_; }
    QDateEdit* EndDate() const { return endDate_; }
    QPushButton* bt_Start() const { return btStart_; }
    QPushButton* BitBtn1() const { return btCancel_; }
    QProgressBar* Gauge1() const { return gauge_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void resetToToday();
    void start();

    ServerContext& ctx_;
    ParameterTable& params_;
    const UserStore& users_;
    QString plantDirName_;
    bool running_ = false;

    QDateEdit* startDate_;
    QDateEdit* endDate_;
    QPushButton* btStart_;
    QPushButton* btCancel_;
    QProgressBar* gauge_;
};

}  // namespace karstell
