// TFo_Sich ("Datensicherung"): the operator's window onto the manual backup and restore of
// backup/manual_backup.h. It only collects the input (plant, period, directory or backup
// file, the check boxes) and shows what the runs report.
//
// Opened modally by the plants dialog's "Datensicherung" entries:
//
//     TFo_Sich dialog(ctx, plants, BackupDialogMode::Backup, selectedPlant, this);  // "Sichern"
//     TFo_Sich dialog(ctx, plants, BackupDialogMode::Restore, selectedPlant, this); // "Einlesen"
//     dialog.exec();
//
// `plants` is the process's plant table (its count is PlantCount; names and first/last
// dates of the selected plant fill the label and the calendars); `selectedPlant` is the
// zero-based row of the plants dialog (plant selectedPlant + 1). While the dialog is shown
// it holds the data-management flag; "Sicherungslaufwerk" ([Anlage] of karstellserver.ini)
// is read when it is shown and written when it closes. A close is refused while a backup
// or restore runs.
#pragma once

#include "base/tdatetime.h"

#include <QDialog>

#include <vector>

class QCalendarWidget;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QWidget;

namespace karstell {

class ServerContext;
struct PlantTable;

enum class BackupDialogMode { Backup, Restore };

class TFo_Sich : public QDialog {
    Q_OBJECT
public:
    TFo_Sich(ServerContext& ctx, PlantTable& plants, BackupDialogMode mode, int selectedPlant,
             QWidget* parent = nullptr);
    ~TFo_Sich() override;

    BackupDialogMode mode() const { return mode_; }
    bool running() const { return running_; }

    QLabel* lbTitel() const { return title_; }
    QLabel* lbId() const { return plantLabel_; }
    QCalendarWidget* calVon() const { return startCalendar_; }
    QCalendarWidget* calBis() const { return endCalendar_; }
    QGroupBox* gbDrive() const { return driveBox_; }
    QLineEdit* eDrive() const { return drive_; }
    QPushButton* btWaehlen() const { return chooseButton_; }
    QCheckBox* cbStamm() const { return masterData_; }
    QCheckBox* cbKomplett() const { return complete_; }
    QCheckBox* cbBerichte() const { return reports_; }
    QListWidget* lbSicherungen() const { return log_; }
    QWidget* displayPanel() const { return displayPanel_; }
    QLabel* displayFrom() const { return displayFrom_; }
    QLabel* displayTo() const { return displayTo_; }
    QWidget* progressPanel() const { return progressPanel_; }
    QLabel* progressDay() const { return progressDay_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QPushButton* btSichern() const { return backupButton_; }
    QPushButton* btInhalt() const { return contentButton_; }
    QPushButton* btLaden() const { return restoreButton_; }
    QPushButton* btZurueck() const { return backButton_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int plant() const { return selectedPlant_ + 1; }
    // Stores the path field and gives the data-management flag back (once).
    void finish();
    void startCalendarClicked();
    void choose();
    void logLineClicked(const QString& line);
    void backup();
    void showContent();
    void restore();
    void setDisplay(TDateTime first, TDateTime last);
    void setProgress(TDateTime day, qint64 done, qint64 total);
    // Everything the operator could change or start while a run lets events through.
    std::vector<QWidget*> runBlocked() const;
    void beginRun();
    void endRun();

    ServerContext& ctx_;
    PlantTable& plants_;
    BackupDialogMode mode_;
    int selectedPlant_;
    bool shown_ = false;
    bool closed_ = false;
    bool running_ = false;
    bool previousDataManagement_ = false;
    std::vector<bool> enabledBeforeRun_;

    QLabel* title_;
    QLabel* plantLabel_;
    QCalendarWidget* startCalendar_;
    QCalendarWidget* endCalendar_;
    QGroupBox* driveBox_;
    QLineEdit* drive_;
    QPushButton* chooseButton_;
    QCheckBox* masterData_;
    QCheckBox* complete_;
    QCheckBox* reports_;
    QListWidget* log_;
    QWidget* displayPanel_;
    QLabel* displayFrom_;
    QLabel* displayTo_;
    QWidget* progressPanel_;
    QLabel* progressDay_;
    QProgressBar* progressBar_;
    QPushButton* backupButton_;
    QPushButton* contentButton_;
    QPushButton* restoreButton_;
    QPushButton* backButton_;
};

}  // namespace karstell
