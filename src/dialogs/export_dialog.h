// "Daten exportieren": the operator's window onto the diary export (backup/diary_export.h).
// It collects the plant, the period, the parameters (all, or those ticked in the plant's
// list), the format and the target file, and calls runDiaryExport, which asks whether an
// existing file may be overwritten and shows the outcome. While the export runs,
// "Abbrechen" stops it after the current day (no file is written); otherwise it closes the
// window. A finished export closes the window.
//
// Opening: the plants dialog creates it with its selected plant and shows it modally while
// the data-management flag is set, e.g.
//
//   ExportDialog dialog(ctx, plants, params, selectedPlant, this);
//   dialog.exec();
//   // afterwards the plants dialog loads the definitions of "@_ANL1" again
//
// `ctx`, `plants` and `params` (the process's parameter table: choosing a plant loads its
// definitions into it) must outlive the dialog. `selectedPlant` is 0-based.
#pragma once

#include "backup/diary_export.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace karstell {

class ParameterTable;
class ServerContext;
struct PlantTable;

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    ExportDialog(ServerContext& ctx, const PlantTable& plants, ParameterTable& params, int selectedPlant,
                 QWidget* parent = nullptr);

    QComboBox* plantBox() const { return plantBox_; }
    QDateEdit* startDate() const { return startDate_; }
    QDateEdit* endDate() const { return endDate_; }
    QRadioButton* allParameters() const { return allParameters_; }
    QRadioButton* chosenParameters() const { return chosenParameters_; }
    QListWidget* parameterList() const { return parameterList_; }
    QRadioButton* csvFormat() const { return csvFormat_; }
    QRadioButton* xlsxFormat() const { return xlsxFormat_; }
    QLineEdit* targetFile() const { return targetFile_; }
    QPushButton* chooseButton() const { return chooseButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QProgressBar* gauge() const { return gauge_; }

    // "Exportieren" (also for tests). The engine's result; Refused without a run when no
    // parameter is ticked.
    ExportResult startExport();
    bool running() const { return running_; }

    void done(int result) override;

private:
    int plant() const;
    ExportFormat format() const;
    void loadParameters();
    // Keeps the proposed file name in step with plant, period and format as long as the
    // operator has not typed one of his own.
    void proposeTarget();
    void chooseTarget();
    void cancelClicked();

    ServerContext& ctx_;
    ParameterTable& params_;
    bool running_ = false;
    bool cancelRequested_ = false;
    bool closeAfterRun_ = false;
    QString proposedTarget_;

    QComboBox* plantBox_;
    QDateEdit* startDate_;
    QDateEdit* endDate_;
    QRadioButton* allParameters_;
    QRadioButton* chosenParameters_;
    QListWidget* parameterList_;
    QRadioButton* csvFormat_;
    QRadioButton* xlsxFormat_;
    QLineEdit* targetFile_;
    QPushButton* chooseButton_;
    QPushButton* exportButton_;
    QPushButton* cancelButton_;
    QProgressBar* gauge_;
};

}  // namespace karstell
